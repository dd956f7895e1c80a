// Percent-decoding of address parts ("%2F" -> "/").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hym::platform {

enum class BadEscape {
  reject,  // a "%" without two hex digits, or a decoded NUL, makes the text unreadable
  keep,    // a "%" without two hex digits stays as written
};

// The decoded text; nothing when bad is reject and the text has a bad escape or a NUL.
std::optional<std::string> percent_decode(std::string_view text, BadEscape bad = BadEscape::reject);

}  // namespace hym::platform
