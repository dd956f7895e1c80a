// Reading JSON that comes from outside the process (the page, another local process).
// Lists and objects nest at most kMaxJsonDepth deep: every later walk of a value (copying,
// comparing, writing it out) recurses once per level, and a value nested 100,000 deep
// would end the program on the stack instead of being refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ipc.h"

namespace hym::platform {

inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr const char* kNotJson = "not valid JSON";

// The parsed value, or nullopt with the reason in *error ("not valid JSON", or the
// nesting limit).
std::optional<Json> parse_outside_json(std::string_view text, std::string* error = nullptr);

}  // namespace hym::platform
