/*
 * Checks that calls to on_main and on_async handlers end in an answer or a rejection, including
 * when the handler throws. Recorded takes the responder's place and keeps what it was sent. These
 * handlers run inside dispatch, so the tests read the result right after it returns, without
 * waiting.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/core/plugin.h"

using namespace hym::platform;

namespace {

// Both optionals start empty, which keeps "never answered" apart from an answer of JSON null.
class Recorded : public Responder {
 public:
  void resolve(Json v) override { answer = v; }
  void resolve_bytes(std::string b) override { answer = b; }
  void reject(std::string m) override { rejection = m; }
  std::optional<Json> answer;
  std::optional<std::string> rejection;
};

// An async handler that reads its arguments carelessly, as one on the main loop might.
class Careless : public Plugin {
 public:
  Careless() : Plugin("careless") {
    on_async("point", [](Invocation inv) {
      // A missing x gives 0, but value throws when args is not an object or x is not a number.
      const int x = inv.args.value("x", 0);
      inv.responder->resolve(x);
    });
  }
};

// Answers from memory, at once.
class InMemory : public Plugin {
 public:
  InMemory() : Plugin("memory") {
    on_main("version", [](const Invocation&) { return Json("1.2.3"); });
    // at throws when the name is missing, and dispatch has to turn that into a rejection.
    on_main("needs_name", [](const Invocation& inv) { return Json(inv.args.at("name").get<std::string>()); });
  }
};

}  // namespace

TEST(Plugin, ACommandAnsweredAtOnceIsSettledBeforeItsDispatchReturns) {
  InMemory plugin;
  struct Case {
    const char* command;
    Json args;
    std::optional<Json> answer;
    bool rejected;
  };
  const Case cases[] = {
      {"version", Json::object(), Json("1.2.3"), false},
      {"needs_name", Json{{"name", "a"}}, Json("a"), false},
      {"needs_name", Json::object(), std::nullopt, true},  // a thrown error rejects, on the same thread
  };
  for (const auto& c : cases) {
    auto responder = std::make_shared<Recorded>();
    Invocation inv;
    inv.command = std::string("plugin:memory|") + c.command;
    inv.args = c.args;
    // The test holds on to its own pointer because inv is moved into dispatch.
    inv.responder = responder;
    ASSERT_TRUE(plugin.dispatch(c.command, std::move(inv)));
    EXPECT_EQ(responder->answer, c.answer) << c.command;
    EXPECT_EQ(responder->rejection.has_value(), c.rejected) << c.command;
  }
}

TEST(Plugin, AnAsyncHandlerThatThrowsRejectsTheCallInsteadOfEndingTheProgram) {
  Careless plugin;
  // A string where a number belongs, then a number and a null in place of the argument object.
  for (const Json& args : {Json{{"x", "a"}}, Json(5), Json(nullptr)}) {
    auto responder = std::make_shared<Recorded>();
    Invocation inv;
    inv.command = "plugin:careless|point";
    inv.args = args;
    inv.responder = responder;
    // True means the command exists, even though its handler throws.
    ASSERT_TRUE(plugin.dispatch("point", std::move(inv)));
    EXPECT_FALSE(responder->answer) << args.dump();
    ASSERT_TRUE(responder->rejection) << args.dump();
    EXPECT_NE(responder->rejection->find("[json.exception.type_error"), std::string::npos) << *responder->rejection;
  }
}
