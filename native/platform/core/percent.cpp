/*
 * Decodes in a single pass, so decoded output is never decoded again: "%2541" gives "%41".
 */
#include "platform/core/percent.h"

namespace hym::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, BadEscape bad) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // In "100%" the sign is at 3 and the size is 4, so 5 < 4 fails and nothing is read past the
    // end.
    const bool room = i + 2 < text.size();
    const int high = room ? hex_value(text[i + 1]) : -1;
    const int low = room ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (bad == BadEscape::reject) return std::nullopt;
      // Only the sign is consumed, so "%%41" still yields "%A".
      out += '%';
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (bad == BadEscape::reject && out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace hym::platform
