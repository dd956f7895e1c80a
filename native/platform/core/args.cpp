/*
 * Turns the JSON arguments of an Invocation into typed C++ values, or throws CommandError with a
 * message that names the key and the command. Getters for mandatory keys go through require; the
 * optional ones use find and answer nullopt both for an absent key and for a JSON null. A value of
 * the wrong type ends in fail, with the text built by invalid_type. No state is kept between
 * calls, and only arg_channel looks beyond the arguments, asking the application for a channel of
 * the calling window.
 */
#include "args.h"

#include <charconv>
#include <cstdint>

#include "app_handle.h"

namespace hym::platform {
namespace {

[[noreturn]] void fail(const Invocation& inv, const std::string& key, const std::string& reason) {
  throw CommandError("invalid args `" + key + "` for command `" + inv.command + "`: " + reason);
}

// The pointer refers into inv.args, so it must not outlive the invocation. Arguments that are not
// a JSON object count as having no keys.
const Json* find(const Invocation& inv, const std::string& key) {
  if (!inv.args.is_object()) return nullptr;
  auto it = inv.args.find(key);
  return it == inv.args.end() ? nullptr : &*it;
}

const Json& require(const Invocation& inv, const std::string& key) {
  const Json* v = find(inv, key);
  // fail does not return, so the dereference below never sees a null pointer.
  if (!v) fail(inv, key, "command " + inv.command + " missing required key " + key);
  return *v;
}

std::string invalid_type(const Json& found, const std::string& expected) {
  return "invalid type: " + json_type_name(found) + ", expected " + expected;
}

}  // namespace

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Only absence is refused here: a key that is present with null passes, and the caller gets a
// reference into inv.args.
const Json& arg_value(const Invocation& inv, const std::string& key) { return require(inv, key); }

std::string arg_string(const Invocation& inv, const std::string& key) {
  const Json& v = require(inv, key);
  if (!v.is_string()) fail(inv, key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> arg_optional_string(const Invocation& inv, const std::string& key) {
  const Json* v = find(inv, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) fail(inv, key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

std::optional<std::map<std::string, std::string>> arg_string_map(const Invocation& inv, const std::string& key) {
  const Json* v = find(inv, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) fail(inv, key, invalid_type(*v, "a map"));
  std::map<std::string, std::string> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    // One value that is not a string refuses the whole map; the message names the argument, not
    // the inner key.
    if (!it.value().is_string()) fail(inv, key, invalid_type(it.value(), "a string"));
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

namespace {

std::vector<std::string> string_list(const Invocation& inv, const std::string& key, const Json& v) {
  if (!v.is_array()) fail(inv, key, invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) fail(inv, key, invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// nlohmann keeps a number made from a signed C++ integer as number_integer even when it is
// positive, so both kinds are accepted. 5.0 is a float and is refused.
bool non_negative_integer(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

std::vector<std::string> arg_string_list(const Invocation& inv, const std::string& key) {
  return string_list(inv, key, require(inv, key));
}

std::optional<std::vector<std::string>> arg_optional_string_list(const Invocation& inv, const std::string& key) {
  const Json* v = find(inv, key);
  if (!v || v->is_null()) return std::nullopt;
  return string_list(inv, key, *v);
}

std::uint32_t arg_rid(const Invocation& inv) {
  const Json& v = require(inv, "rid");
  // The type test runs first, so get is not tried on a string or a map. 4294967295 passes;
  // 4294967296 is refused instead of being cut to 0 by the cast below.
  if (!non_negative_integer(v) || v.get<std::uint64_t>() > UINT32_MAX) fail(inv, "rid", invalid_type(v, "u32"));
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::optional<std::uint64_t> arg_optional_u64(const Invocation& inv, const std::string& key) {
  const Json* v = find(inv, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!non_negative_integer(*v)) fail(inv, key, invalid_type(*v, "u64"));
  return v->get<std::uint64_t>();
}

std::shared_ptr<Channel> arg_channel(const Invocation& inv, const std::string& key) {
  static const std::string prefix = "__CHANNEL__:";
  const Json& v = require(inv, key);
  if (!v.is_string()) fail(inv, key, invalid_type(v, "a string"));
  const std::string text = v.get<std::string>();
  std::uint64_t id = 0;
  bool ok = text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
  if (ok) {
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    // from_chars accepts no sign or leading blank for an unsigned number and reports one above
    // 2^64 - 1 as an error. The test of ptr refuses trailing text: "__CHANNEL__:12" gives 12,
    // "__CHANNEL__:12x" stops at the x and fails.
    auto [ptr, ec] = std::from_chars(first, last, id);
    ok = ec == std::errc() && ptr == last;
  }
  if (!ok)
    throw CommandError("invalid channel value `" + text + "`, expected a string in the `" + prefix + "ID` format");
  if (!inv.app) throw CommandError("invalid channel value `" + text + "`: no application");
  return inv.app->channel(inv.window_label, id);
}

}  // namespace hym::platform
