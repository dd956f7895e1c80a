/*
 * Draws 128 random bits from the kernel for identifiers and formats time stamps in UTC. Both
 * identifier forms use the same generator and differ only in hyphens.
 */
#include "platform/crash/ids.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace hym::crash {
namespace {

std::array<std::uint8_t, 16> random_v4() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues where the last call
  // stopped.
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) throw std::runtime_error("no random source");
    got += static_cast<std::size_t>(n);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10: 0xab becomes 0x4b,
  // and 0xff becomes 0xbf.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return b;
}

std::string hex(const std::array<std::uint8_t, 16>& b, bool hyphens) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string random_uuid() { return hex(random_v4(), true); }
std::string random_hex_id() { return hex(random_v4(), false); }

std::string iso_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // For example, 1500 ms splits into second 1 and the fraction ".500".
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace hym::crash
