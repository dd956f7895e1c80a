#include <gtest/gtest.h>

#include "platform/core/json_input.h"

using namespace hym::platform;

namespace {

std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace

TEST(OutsideJson, NestingIsBoundedBeforeAnyWalkOfTheValue) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {nested(100000), false},           // would end the program when copied or written out
      {nested(100000, "[", ""), false},  // never closed: refused for its depth, not parsed
      {nested(kMaxJsonDepth / 2, "{\"a\":", "}", nested(kMaxJsonDepth / 2 + 1)), false},  // mixed kinds add up
      {"{\"cmd\":\"" + std::string(100000, '[') + "\"}", true},  // brackets inside a string are text
      {"[\"\\\"" + std::string(500, '[') + "\"]", true},         // an escaped quote does not end the string
      {nested(kMaxJsonDepth, "[1,", "]", "2"), true},
  };
  for (const auto& c : cases) {
    std::string error;
    auto value = parse_outside_json(c.text, &error);
    EXPECT_EQ(value.has_value(), c.accepted) << c.text.substr(0, 60);
    if (!c.accepted) {
      EXPECT_EQ(error, "lists and objects nest deeper than 128 levels");
    }
  }
}

TEST(OutsideJson, TextThatIsNotJsonIsRefusedAsSuch) {
  std::string error;
  EXPECT_FALSE(parse_outside_json("{\"cmd\":", &error));
  EXPECT_EQ(error, "not valid JSON");
  EXPECT_EQ(parse_outside_json("{\"cmd\":\"a\",\"args\":[1,{\"b\":null}]}").value(),
            Json({{"cmd", "a"}, {"args", {1, {{"b", nullptr}}}}}));
}
