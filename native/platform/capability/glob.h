// The glob of labels and host names: "*" matches any run of characters, "?" one character.
#pragma once

#include <string_view>

namespace hym::platform {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace hym::platform
