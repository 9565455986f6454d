// Base64 for !!binary and the UTF-8 check that decides when the writer needs it.

#include "platform/yaml/base64.h"

#include <gtest/gtest.h>

#include "platform/yaml/utf8.h"

namespace platform::yaml {
namespace {

// One byte gives two padding signs, two bytes give one and three give none. The last input passes
// its length because its leading NUL would otherwise end the string.
TEST(YamlBase64, EncodeDecode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"h", "aA=="},    {"hi", "aGk="},
      {"hi!", "aGkh"}, {"\xFF", "/w=="}, {std::string("\0\xFB\xFF", 3), "APv/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    std::string back;
    ASSERT_TRUE(base64_decode(text, &back)) << text;
    EXPECT_EQ(back, bytes);
  }
}

TEST(YamlBase64, DecodeSkipsLineBreaksOnly) {
  std::string out;
  // A break may fall inside a group of four characters.
  ASSERT_TRUE(base64_decode("a\r\nG\nk=\n", &out));
  EXPECT_EQ(out, "hi");
  ASSERT_TRUE(base64_decode("aGl=", &out));  // unused bits need not be zero
  EXPECT_EQ(out, "hi");
  // Spaces and tabs are not skipped, groups must be complete, and padding ends the input, so two
  // valid groups joined as aGk=aGk= fail.
  for (const char* bad : {"aGk", "a===", "====", "aGk=aGk=", "aG=k", "a Gk=", "aGk\t=", "aGk!",
                          "aGk==", "=aGk", "aGk=\n=", "-_=="}) {
    EXPECT_FALSE(base64_decode(bad, &out)) << bad;
  }
}

TEST(YamlUtf8, Validity) {
  for (const char* good : {"", "abc", "\xC3\xA9", "\xE2\x80\xA8", "\xEF\xBB\xBF",
                           "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x7F"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  // Covers stray and missing continuation bytes, overlong forms, a surrogate and values above
  // U+10FFFF.
  for (const char* bad : {"\xFF", "\xC3", "a\xC3(", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\x80", "\xF0\x9F\x98"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace platform::yaml
