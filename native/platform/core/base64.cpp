/*
 * Converts bytes to padded Base64 text and back. Encoding turns each three bytes into four digits;
 * decoding drops blanks and line breaks, looks the digits up in a table derived from the same
 * alphabet, and collects bits until a byte is full.
 */
#include "platform/core/base64.h"

#include <array>

namespace hym::platform {
namespace {

constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each Base64 digit, -1 for any other byte.
constexpr std::array<signed char, 256> digit_values() {
  std::array<signed char, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kDigits[i])] = static_cast<signed char>(i);
  return values;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left: "M" becomes "TQ==", "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view input) {
  static constexpr auto values = digit_values();
  std::string text;
  text.reserve(input.size());
  for (char c : input) {
    if (c != '\n' && c != '\r' && c != ' ') text += c;
  }
  // Text without its padding is refused here, unless its length happens to be a multiple of four.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): the table holds -1 for a byte that is no digit
    const int v = values[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;  // also a "=" before the end
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // For "TQ==" the digits 19 and 16 give 12 bits, 1232; shifted right by 4 that is 77, "M". The
    // 4 bits left at the end are dropped unchecked.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace hym::platform
