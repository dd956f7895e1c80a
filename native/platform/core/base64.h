// Base64 (the standard alphabet, with padding): answers of the JSON transport, SQLite blobs,
// signature files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hym::platform {

std::string base64_encode(std::string_view bytes);
// Line breaks and blanks are skipped (signature files wrap their lines); none for text that is
// not Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace hym::platform
