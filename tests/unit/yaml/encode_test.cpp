// Writing a record: the two settings-file forms, every quoting class, and round trips.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/yaml/encode.h"
#include "records.h"

namespace yaml_test {
namespace {

// Takes the settings by value because bind needs a mutable object and keeps pointers to its
// fields; the copy outlives the record, which is used up within the next statement. A failed
// encode is reported as a test failure and yields an empty string, so the caller still runs on and
// compares against that.
std::string encode(Settings s) {
  const platform::Result<std::string> out = platform::yaml::encode(bind(s));
  // The message is streamed only when the check fails, so error() is not called on a successful
  // result.
  EXPECT_TRUE(out) << out.error().text;
  return out.value_or("");
}

TEST(YamlEncode, SettingsFileForms) {
  // Fields are expected in the order bind registers them, with each key spelled as it was
  // registered there.
  EXPECT_EQ(encode({2, "modules", "project.yaml", "default"}),
            "count: 2\nfolder: modules\nfile_name: project.yaml\n"
            "owner: default\n");
  // Default fields are written too, not dropped. Empty text needs its quotes, since a bare
  // "folder:" would read as null.
  EXPECT_EQ(encode({}), "count: 0\nfolder: \"\"\nfile_name: \"\"\nowner: \"\"\n");
  EXPECT_EQ(encode({-3, "a", "b", "c"}), "count: -3\nfolder: a\nfile_name: b\nowner: c\n");
}

// One owner value as raw bytes, and the scalar expected after "owner: ", without the line's
// newline.
struct QuotingCase {
  std::string value;
  std::string written;
};

// Neighbouring cases mark where one form gives way to the next. "1e3" is quoted as a number while
// "1e999", too large for a double, stays plain; "a:b" is plain but "a: b" is not. A line separator
// between letters stays single-quoted, yet after a space it needs the escape \L. The three bytes
// ED A0 80 encode a surrogate, which is not valid UTF-8, so they become base64; likewise the
// single byte FF gives "/w==", its 8 bits padded to two digits.
TEST(YamlEncode, QuotingClasses) {
  const QuotingCase cases[] = {
      // Plain: reads back as text and YAML syntax allows it.
      {"default", "default"},
      {"--", "--"},
      {"-dash", "-dash"},
      {"?q", "?q"},
      {":c", ":c"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"it's", "it's"},
      {"a \"b\"", "a \"b\""},
      {"a\\b", "a\\b"},
      {"0x", "0x"},
      {"1e999", "1e999"},
      {"0o17", "0o17"},
      {"+0b101", "+0b101"},
      {"oN", "oN"},
      {"_1", "_1"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC2\xA0x", "\xC2\xA0x"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      // Double-quoted: plain would read as another kind of value.
      {"", "\"\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"Null", "\"Null\""},
      {"NULL", "\"NULL\""},
      {"y", "\"y\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"on", "\"on\""},
      {"OFF", "\"OFF\""},
      {"TRUE", "\"TRUE\""},
      {"12", "\"12\""},
      {"123", "\"123\""},
      {"+3", "\"+3\""},
      {"0x1F", "\"0x1F\""},
      {"017", "\"017\""},
      {"0b101", "\"0b101\""},
      {"1_000", "\"1_000\""},
      {"1.5", "\"1.5\""},
      {"1e3", "\"1e3\""},
      {"08", "\"08\""},
      {".5", "\".5\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {".nan", "\".nan\""},
      {"9223372036854775808", "\"9223372036854775808\""},
      {"2001-12-14", "\"2001-12-14\""},
      {"2001-12-14 21:59:43.10", "\"2001-12-14 21:59:43.10\""},
      {"1:30", "\"1:30\""},
      {"-1:30:00.5", "\"-1:30:00.5\""},
      {"<<", "\"<<\""},
      // Single-quoted: YAML syntax does not allow it plain.
      {" a", "' a'"},
      {"a ", "'a '"},
      {" ", "' '"},
      {"---x", "'---x'"},
      {"...x", "'...x'"},
      {"#x", "'#x'"},
      {",x", "',x'"},
      {"[x", "'[x'"},
      {"]x", "']x'"},
      {"{x", "'{x'"},
      {"}x", "'}x'"},
      {"&x", "'&x'"},
      {"*x", "'*x'"},
      {"!x", "'!x'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {"'x", "'''x'"},
      {"\"x", "'\"x'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {"-", "'-'"},
      {"- x", "'- x'"},
      {"?", "'?'"},
      {"? x", "'? x'"},
      {":", "':'"},
      {": x", "': x'"},
      {"a: b", "'a: b'"},
      {"a:", "'a:'"},
      {"a #b", "'a #b'"},
      {"don't ", "'don''t '"},
      {"a\xE2\x80\xA8"
       "b",
       "'a\xE2\x80\xA8  b'"},
      // Double-quoted with escapes: characters that may stand neither plain nor single-quoted.
      {"\t", "\"\\t\""},
      {"a\tb", "\"a\\tb\""},
      {"-\tx", "\"-\\tx\""},
      {"a\r", "\"a\\r\""},
      {"\x7F", "\"\\x7F\""},
      {"\x01", "\"\\x01\""},
      {std::string(1, '\0'), "\"\\0\""},
      {"\a\b\v\f\x1B", "\"\\a\\b\\v\\f\\e\""},
      {"\xC2\x85", "\"\\N\""},
      {"\xC2\x9F", "\"\\x9F\""},
      {"\xEF\xBB\xBF", "\"\\uFEFF\""},
      {"\xF0\x9F\x98\x80", "\"\\U0001F600\""},
      {"a \xE2\x80\xA8", "\"a \\L\""},
      {"\xE2\x80\xA9 b", "\"\\P b\""},
      {"a\t\"b\\", "\"a\\t\\\"b\\\\\""},
      {"a\nb", "\"a\\nb\""},
      // Not UTF-8: base64 under the binary tag.
      {"\xFF", "!!binary /w=="},
      {"a\xFF"
       "b",
       "!!binary Yf9i"},
      {"\xED\xA0\x80", "!!binary 7aCA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The owner is the last field, so its written form is followed by just the newline, and the
    // fixed fields before it must stay unquoted.
    EXPECT_EQ(encode({1, "m", "p", c.value}),
              "count: 1\nfolder: m\nfile_name: p\nowner: " + c.written + "\n");
    Settings back;
    // The exact text alone would not prove it reads back as the same string, so each case is
    // decoded as well. A failure here ends the whole test, not just this case.
    ASSERT_EQ(decode_into(encode({1, "m", "p", c.value}), &back), "");
    EXPECT_EQ(back.owner, c.value);
  }
}

TEST(YamlEncode, RoundTrips) {
  const std::string values[] = {
      "yes",
      "123",
      "1:30",
      "",
      " a",
      "a ",
      "- x",
      "#x",
      "a: b",
      "a #b",
      "\xC3\xA9",
      "\t",
      "\r",
      "\xF0\x9F\x98\x80",
      "\x7F",
      "\xFF\xFE",
      "\xC3",
      "2001-12-14",
      "<<",
      "~",
      "null",
      "0x1F",
      "1e3",
      ".inf",
      "a\r\nb",
      "  two  spaces  ",
      "'",
      "''",
      "\"",
      "\\",
      "a  #",
      "x:",
      "--- x",
      "... x",
      "\xE2\x80\xA8",
      "\xE2\x80\xA8\xE2\x80\xA9",
      "a\u2028\u2028b",
      std::string("a\0b", 3),
      "\n",
      "\n\n",
      " \n ",
      "a\n",
      "\x85",
      std::string(300, 'x'),
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBD",
      "!!str x",
      "&a",
      "*a",
      "? ",
      "- ",
      "@",
      "%YAML",
      "key: value # comment",
      "[a, b]",
      "{a: b}",
      "0b2",
      "+",
      ".",
      "=",
  };
  // The extremes matter because the magnitude of the minimum, 9223372036854775808, does not itself
  // fit a signed 64-bit integer.
  const std::int64_t count[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
  for (const auto& v : values) {
    for (std::int64_t l : count) {
      // Puts each value alone, at the end and at the start of a text, since quoting depends on
      // position. For "x:" this gives "x:", "px:" and "x:q"; a final colon needs quotes, one
      // followed by a letter does not.
      Settings s{l, v, "p" + v, v + "q"};
      SCOPED_TRACE(encode(s));
      Settings back;
      ASSERT_EQ(decode_into(encode(s), &back), "");
      EXPECT_EQ(back, s);
    }
  }
}

TEST(YamlEncode, OneLinePerFieldWithoutDocumentMarkers) {
  std::string out = encode({5, std::string(500, 'a'),
                            "a b c d e f g h i j k l m n o p q r s t u v w "
                            "x y z a b c d e f g h i j k l m n o p q r s t u",
                            "x"});
  // Four fields, four newlines: neither the 500-character word nor the long text with spaces may
  // be folded across lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
  // The values hold no dots or dashes, so a match here or below could come only from a document
  // marker.
  EXPECT_EQ(out.find("..."), std::string::npos);
  EXPECT_EQ(out.find("---"), std::string::npos);
}

TEST(YamlEncode, ProjectRecordRoundTrips) {
  // The entries are given out of order on purpose: the expected text has "", then "a: b", then
  // "acme-dev", as ':' sorts before 'c'. "yes" and "012" must be quoted to stay text, and the
  // empty id-map must appear as {} because a bare key would read as null.
  Project p{"acme", "eu-west-1", {{"acme-dev", "deployer"}, {"", "yes"}, {"a: b", "012"}},
            {},     true,        false};
  Record r = bind(p);
  const std::string out = platform::yaml::encode(r).value_or("(failed)");
  EXPECT_EQ(out,
            "name: acme\nzone: eu-west-1\nrole-map:\n  \"\": \"yes\"\n  'a: b': \"012\"\n"
            "  acme-dev: deployer\nid-map: {}\nremote: true\nsealed: false\n");
  Project back;
  ASSERT_EQ(decode_into(out, &back), "");
  EXPECT_EQ(back, p);
}

}  // namespace
}  // namespace yaml_test

namespace yaml_test {
namespace {

// Checks content and item order, not layout: no written text is pinned here. The list mixes items
// that could be mistaken for a number, a mapping, null or a sequence dash, and the second case is
// an empty list.
TEST(YamlEncode, TextListsRoundTrip) {
  const Roster cases[] = {
      {{"prod", "012", "a: b", "", "-"}, "t"},
      {{}, ""},
  };
  for (const Roster& roster : cases) {
    // bind needs a mutable object, so a copy is bound and the original is kept for the final
    // comparison.
    Roster r = roster;
    Record record = bind(r);
    const std::string out = platform::yaml::encode(record).value_or("(failed)");
    SCOPED_TRACE(out);
    Roster back;
    ASSERT_EQ(decode_into(out, &back), "");
    EXPECT_EQ(back, roster);
  }
}

}  // namespace
}  // namespace yaml_test
