// The one percent decoder: strict for addresses the host serves, lenient for the path scope.
#include "platform/core/percent.h"

#include <gtest/gtest.h>

namespace hym::platform {
namespace {

TEST(PercentDecode, StrictAndLenientReadingsOfEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> strict;
    std::string lenient;
  } cases[] = {
      {"/a%20b", "/a b", "/a b"},
      {"%2e%2E%2f", "../", "../"},
      {"plain", "plain", "plain"},
      {"", "", ""},
      {"100%", std::nullopt, "100%"},
      {"%4", std::nullopt, "%4"},
      {"%zz%41", std::nullopt, "%zzA"},
      {"%41%", std::nullopt, "A%"},
      {"a%00b", std::nullopt, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.strict) << c.text;
    EXPECT_EQ(percent_decode(c.text, BadEscape::keep), c.lenient) << c.text;
  }
}

}  // namespace
}  // namespace hym::platform
