
/*
 * Checks Base64 in both directions, then what the decoder tolerates and what it refuses.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace platform::base64 {
namespace {

TEST(Base64, EncodeDecode) {
  // One, two and three bytes give two, one and no '='. The explicit length of 3 keeps the leading
  // NUL, which a plain C string would end at.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"h", "aA=="},    {"hi", "aGk="},
      {"hi!", "aGkh"}, {"\xFF", "/w=="}, {std::string("\0\xFB\xFF", 3), "APv/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    std::string back;
    ASSERT_TRUE(decode(text, &back)) << text;
    EXPECT_EQ(back, bytes);
  }
}

TEST(Base64, DecodeSkipsLineBreaksOnly) {
  std::string out;
  ASSERT_TRUE(decode("a\r\nG\nk=\n", &out));
  EXPECT_EQ(out, "hi");
  ASSERT_TRUE(decode("aGl=", &out));  // unused bits need not be zero
  EXPECT_EQ(out, "hi");
  // Refused are missing or surplus padding, data after padding, blanks and tabs, and the '-' and
  // '_' of the URL alphabet.
  for (const char* bad : {"aGk", "a===", "====", "aGk=aGk=", "aG=k", "a Gk=", "aGk\t=", "aGk!",
                          "aGk==", "=aGk", "aGk=\n=", "-_=="}) {
    EXPECT_FALSE(decode(bad, &out)) << bad;
  }
}

}  // namespace
}  // namespace platform::base64
