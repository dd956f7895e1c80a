// A JavaScriptCore value as text, for what the page sends and what the diagnostics read.
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace hym::platform {

// The value converted to text; `otherwise` when the conversion threw in the page's context,
// where JavaScriptCore answers NULL (a std::string made from that would read address 0).
inline std::string js_text(JSCValue* value, const char* otherwise = "") {
  gchar* converted = jsc_value_to_string(value);
  std::string text = converted ? converted : otherwise;
  g_free(converted);
  return text;
}

}  // namespace hym::platform
