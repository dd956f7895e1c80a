// Reading command arguments with the host's messages:
//   invalid args `{key}` for command `{cmd}`: {reason}
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc.h"

namespace hym::platform {

// Each getter throws CommandError with the host's text when the argument cannot be taken.
std::string arg_string(const Invocation& inv, const std::string& key);
std::optional<std::string> arg_optional_string(const Invocation& inv, const std::string& key);
// An object of strings, or null / absent (nullopt).
std::optional<std::map<std::string, std::string>> arg_string_map(const Invocation& inv, const std::string& key);
// A list of strings; the optional form answers nothing when the key is absent or null.
std::vector<std::string> arg_string_list(const Invocation& inv, const std::string& key);
std::optional<std::vector<std::string>> arg_optional_string_list(const Invocation& inv, const std::string& key);
// A resource id: an integer from 0 to 2^32 - 1.
std::uint32_t arg_rid(const Invocation& inv);
// A non-negative integer, or nothing when the key is absent or null.
std::optional<std::uint64_t> arg_optional_u64(const Invocation& inv, const std::string& key);
// A "__CHANNEL__:N" value turned into the page's channel.
std::shared_ptr<Channel> arg_channel(const Invocation& inv, const std::string& key);
// Generic typed read through nlohmann's conversions, with the host's messages.
const Json& arg_value(const Invocation& inv, const std::string& key);  // present, any type

// "invalid type: {found}, expected {expected}" as the JSON reader words it.
std::string json_type_name(const Json& value);

}  // namespace hym::platform
