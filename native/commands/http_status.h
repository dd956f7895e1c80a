#pragma once

#include <string>

namespace hym::commands {

// "404 Not Found": the code, a blank and its standard reason phrase, or "<unknown status code>".
std::string status_with_reason(long status);

}  // namespace hym::commands
