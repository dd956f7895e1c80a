// Values of JavaScriptCore as text, among them those whose conversion throws, for which
// JavaScriptCore answers NULL: a script message of such a value must not end the program.
#include "platform/webview/js_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hym::platform {
namespace {

TEST(JsText, AValueWhoseConversionThrowsGivesTheFallbackText) {
  JSCContext* context = jsc_context_new();
  const struct {
    const char* script;
    std::string text;
  } cases[] = {
      {"'{\"cmd\":\"plugin:app|version\"}'", "{\"cmd\":\"plugin:app|version\"}"},
      {"'é\\u{1F3B5}'", "é\xF0\x9F\x8E\xB5"},
      {"''", ""},
      {"12.5", "12.5"},
      {"({ toString() { throw new Error('no text'); } })", "?"},
      {"Symbol('no text either')", "?"},
      {"Object.create(null)", "?"},  // no toString at all
  };
  for (const auto& c : cases) {
    JSCValue* value = jsc_context_evaluate(context, c.script, -1);
    ASSERT_NE(value, nullptr) << c.script;
    EXPECT_EQ(js_text(value, "?"), c.text) << c.script;
    g_object_unref(value);
    jsc_context_clear_exception(context);
  }
  // The script message's own fallback is the empty message.
  JSCValue* throwing = jsc_context_evaluate(context, "({ toString() { throw 1; } })", -1);
  EXPECT_EQ(js_text(throwing), "");
  g_object_unref(throwing);
  g_object_unref(context);
}

}  // namespace
}  // namespace hym::platform
