#include "json_input.h"

namespace hym::platform {
namespace {

// The deepest nesting of the text's lists and objects, counted without parsing: brackets
// inside strings do not count. Stops as soon as the limit is passed.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<Json> parse_outside_json(std::string_view text, std::string* error) {
  if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    if (error) *error = "lists and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    if (error) *error = kNotJson;
    return std::nullopt;
  }
  return value;
}

}  // namespace hym::platform
