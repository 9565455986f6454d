#include "platform/aws/ini.h"

#include <gtest/gtest.h>

namespace platform::aws {
namespace {

struct ValueCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  const char* value;  // nullptr: the key is absent
};

class IniValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValues, Lookup) {
  const ValueCase& c = GetParam();
  const Result<IniFile> ini = parse_ini(c.text);
  ASSERT_TRUE(ini) << ini.error().text;
  const IniSection* section = ini->section(c.section);
  ASSERT_NE(section, nullptr);
  const auto it = section->find(c.key);
  if (c.value == nullptr) {
    EXPECT_EQ(it, section->end());
  } else {
    ASSERT_NE(it, section->end());
    EXPECT_EQ(it->second, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IniValues,
    ::testing::Values(
        ValueCase{"Plain", "[p]\nk = v\n", "p", "k", "v"},
        ValueCase{"ColonDelimiter", "[p]\nk: v", "p", "k", "v"},
        ValueCase{"FirstDelimiterWins", "[p]\nk:a=b\n", "p", "k", "a=b"},
        ValueCase{"BomSkipped", "\xEF\xBB\xBF[p]\nk=v\n", "p", "k", "v"},
        ValueCase{"LastLineWithoutNewline", "[p]\nk=v", "p", "k", "v"},
        ValueCase{"CrLfLines", "[p]\r\nk = v\r\n", "p", "k", "v"},
        ValueCase{"LeadingWhiteSpace", " \t\v\f[p]\n  \tk=v\n", "p", "k", "v"},
        ValueCase{"NoInlineComments", "[p]\nk = sec#ret ;x\n", "p", "k", "sec#ret ;x"},
        ValueCase{"CommentLines", "[p]\n;k=1\n# k=2\n", "p", "k", nullptr},
        ValueCase{"DoubleQuotesRemoved", "[p]\nk = \"a b\"\n", "p", "k", "a b"},
        ValueCase{"SingleQuotesRemoved", "[p]\nk='a'\n", "p", "k", "a"},
        ValueCase{"TwoQuotesKept", "[p]\nk=\"\"\n", "p", "k", "\"\""},
        ValueCase{"InnerQuoteKeepsBoth", "[p]\nk=\"a\"b\"\n", "p", "k", "\"a\"b\""},
        ValueCase{"MixedQuotesKept", "[p]\nk='a\"\n", "p", "k", "'a\""},
        ValueCase{"EmptyValue", "[p]\nk =\n", "p", "k", ""},
        ValueCase{"RepeatedKeyKeepsLater", "[p]\nk=1\nk=2\n", "p", "k", "2"},
        ValueCase{"KeysCaseSensitive", "[p]\nK=1\n", "p", "k", nullptr},
        ValueCase{"SectionNameNotTrimmed", "[ default ]\nk=v\n", " default ", "k", "v"},
        ValueCase{"RestOfHeaderIgnored", "[p] trailing ] text\nk=v\n", "p", "k", "v"},
        ValueCase{"SectionGivenTwiceMerges", "[p]\na=1\n[q]\n[p]\nb=2\n", "p", "a", "1"},
        ValueCase{"KeysBeforeHeaderAreDefault", "k=v\n[p]\n", "DEFAULT", "k", "v"},
        ValueCase{"NothingExpanded", "[p]\nk=%(other)s\n", "p", "k", "%(other)s"},
        ValueCase{"NoFallbackToParent", "[a]\nk=v\n[a.b]\n", "a.b", "k", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(Ini, DefaultSectionAlwaysPresent) {
  const Result<IniFile> ini = parse_ini("");
  ASSERT_TRUE(ini);
  EXPECT_NE(ini->section("DEFAULT"), nullptr);
  EXPECT_EQ(ini->section("default"), nullptr);
}

TEST(Ini, Faults) {
  struct Case {
    std::string text;
    const char* err;
  };
  const Case cases[] = {
      {"[p]\n  just a line\nk=v\n", "key-value delimiter not found: line 2"},
      {"[p]\nno-newline", "key-value delimiter not found: line 2"},
      {"\n# c\n[p]\ncr-line\r\n", "key-value delimiter not found: line 4"},
      {"\t[unclosed\n", "unclosed section: [unclosed\n"},
      {"[]\n", "error creating new section: empty section name"},
      {"[p]\n = x\n", "error creating new key: empty key name"},
      {"[p]\n:x\n", "error creating new key: empty key name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<IniFile> ini = parse_ini(c.text);
    ASSERT_FALSE(ini);
    EXPECT_EQ(ini.error().text, c.err);
  }
}

}  // namespace
}  // namespace platform::aws
