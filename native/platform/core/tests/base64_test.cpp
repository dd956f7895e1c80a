/*
 * Checks base64 in both directions, and that the decoder answers malformed text with nullopt.
 */
#include <gtest/gtest.h>

#include "platform/core/base64.h"

using namespace hym::platform;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // The last row gives its length because the leading NUL would otherwise end the string.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy\n"), "foobar");  // wrapped lines
}

TEST(Base64, RefusesTextThatIsNotBase64) {
  // In turn: a short group, a foreign character, padding inside a group, padding alone, and data
  // after padding.
  for (const char* text : {"Zm9", "Zm9v!A==", "Z=9v", "====", "Zg=a"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}
