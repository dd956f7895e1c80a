/*
 * Pins how the argument readers treat missing, null and wrongly typed values, mostly down to the
 * exact message. Each test builds an Invocation by hand with call and reads the error back through
 * message_of, so no plugin or responder is involved.
 */
#include <gtest/gtest.h>

#include "platform/core/args.h"

using namespace hym::platform;

namespace {
Invocation call(const std::string& cmd, Json args) {
  Invocation inv;
  inv.command = cmd;
  inv.args = std::move(args);
  return inv;
}
// Catches CommandError alone, so another exception type fails the test. The fixed return text
// makes a reader that accepts bad input show up in the comparison.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}
}  // namespace

TEST(Args, HostMessagesForMissingAndWrongTypes) {
  struct Case {
    Json args;
    std::string expected;
  };
  // An array in place of the object counts as lacking the key, while a key present with null is a
  // type error.
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `path` for command `cloud_storage_hash_file`: command cloud_storage_hash_file missing required "
       "key path"},
      {Json{{"path", nullptr}},
       "invalid args `path` for command `cloud_storage_hash_file`: invalid type: null, expected a string"},
      {Json{{"path", 5}},
       "invalid args `path` for command `cloud_storage_hash_file`: invalid type: integer `5`, expected a string"},
      {Json::array(),
       "invalid args `path` for command `cloud_storage_hash_file`: command cloud_storage_hash_file missing required "
       "key path"},
  };
  for (const auto& c : cases) {
    auto inv = call("cloud_storage_hash_file", c.args);
    EXPECT_EQ(message_of([&] { arg_string(inv, "path"); }), c.expected) << c.args.dump();
  }
  auto ok = call("x", Json{{"path", "/a b"}});
  EXPECT_EQ(arg_string(ok, "path"), "/a b");
}

TEST(Args, OptionalStringMap) {
  // Absent and null both mean no value here, unlike arg_string, which rejects null.
  EXPECT_FALSE(arg_string_map(call("c", Json::object()), "headers").has_value());
  EXPECT_FALSE(arg_string_map(call("c", Json{{"headers", nullptr}}), "headers").has_value());
  auto m = arg_string_map(call("c", Json{{"headers", {{"A", "1"}}}}), "headers");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("A"), "1");
  EXPECT_NE(message_of([] {
              arg_string_map(call("c", Json{{"headers", {{"A", 1}}}}), "headers");
            }).find("invalid args `headers`"),
            std::string::npos);
}

TEST(Args, ChannelValueMustHaveTheChannelForm) {
  // In turn: no prefix, no ID, a letter before the digits, and a letter after them, which a parser
  // stopping at the first non-digit would let through.
  for (const char* bad : {"nope", "__CHANNEL__:", "__CHANNEL__:x1", "__CHANNEL__:12a"}) {
    auto inv = call("c", Json{{"onProgress", bad}});
    EXPECT_EQ(message_of([&] { arg_channel(inv, "onProgress"); }),
              std::string("invalid channel value `") + bad + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}
