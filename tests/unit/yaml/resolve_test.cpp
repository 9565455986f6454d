// Resolution of plain scalars, sexagesimal forms and timestamps.

#include "platform/yaml/resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/yaml/timestamp.h"

namespace platform::yaml {
namespace {

using Kind = PlainValue::Kind;

// Pairs the scalar as written with the signed value it must give.
struct IntCase {
  std::string text;
  std::int64_t value;
};

// A leading zero means octal, so "017" is 1*8 + 7 = 15, and underscores are dropped even at the
// end. The magnitude 2^63 fits only with a minus sign, so the hex and binary forms of the minimum
// are checked as well as the decimal one.
TEST(YamlResolve, Integers) {
  const IntCase cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"1_000", 1000},
      {"0x1F", 31},
      {"0X1F", 31},
      {"-0x1F", -31},
      {"+0x1f", 31},
      {"017", 15},
      {"-017", -15},
      {"0b101", 5},
      {"-0b11", -3},
      {"0", 0},
      {"-0", 0},
      {"00", 0},
      {"1_", 1},
      {"0b1_1", 3},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-0x8000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"-0b1000000000000000000000000000000000000000000000000000000000000000",
       std::numeric_limits<std::int64_t>::min()},
  };
  // A wrong kind ends the whole test at once, because the integer member is only worth comparing
  // once the kind is right.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PlainValue v = resolve_plain(c.text);
    ASSERT_EQ(v.kind, Kind::integer);
    EXPECT_EQ(v.integer, c.value);
  }
}

// Values from 2^63 to 2^64 - 1 get a kind of their own, read from the unsigned member. Past that
// range the notation decides: a too large decimal becomes a float, while a hex number with 17
// digits is text.
TEST(YamlResolve, IntegersBeyondTheSignedRange) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"9223372036854775808", 9223372036854775808u},
      {"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFu},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", 0xFFFFFFFFFFFFFFFFu},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    PlainValue v = resolve_plain(text);
    ASSERT_EQ(v.kind, Kind::big_integer);
    EXPECT_EQ(v.big, value);
  }
}

// "08" has a digit that octal lacks, so it falls through to a float. Underflow gives 0, yet
// overflow such as "1e999" is text. The comparison is exact: -9223372036854775809 rounds to -2^63,
// the nearest double.
TEST(YamlResolve, Floats) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::pair<std::string, double> cases[] = {
      {"08", 8},       {"09", 9},
      {"1.", 1},       {"1e3", 1000},
      {".5", 0.5},     {"-.5", -0.5},
      {"+.5", 0.5},    {"1.5", 1.5},
      {"1_0.5", 10.5}, {"1e-999", 0},
      {".5e1", 5},     {"99999999999999999999", 1e20},
      {".inf", inf},   {".Inf", inf},
      {".INF", inf},   {"+.inf", inf},
      {"+.Inf", inf},  {"+.INF", inf},
      {"-.inf", -inf}, {"-.Inf", -inf},
      {"-.INF", -inf}, {"-9223372036854775809", -9223372036854775808.0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    PlainValue v = resolve_plain(text);
    ASSERT_EQ(v.kind, Kind::floating);
    EXPECT_EQ(v.floating, value);
  }
  // NaN never equals itself, so these cannot join the table above.
  for (const char* nan : {".nan", ".NaN", ".NAN"}) {
    PlainValue v = resolve_plain(nan);
    ASSERT_EQ(v.kind, Kind::floating) << nan;
    EXPECT_TRUE(std::isnan(v.floating)) << nan;
  }
}

// Only lower case, capitalised and upper case spellings count; mixed ones such as "oN" are text.
TEST(YamlResolve, Words) {
  for (const char* w : {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}) {
    PlainValue v = resolve_plain(w);
    EXPECT_EQ(v.kind, Kind::boolean) << w;
    EXPECT_TRUE(v.boolean) << w;
  }
  for (const char* w :
       {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}) {
    PlainValue v = resolve_plain(w);
    EXPECT_EQ(v.kind, Kind::boolean) << w;
    EXPECT_FALSE(v.boolean) << w;
  }
  // An empty plain scalar is null, not an empty text.
  for (const char* w : {"", "~", "null", "Null", "NULL"}) {
    EXPECT_EQ(resolve_plain(w).kind, Kind::null) << w;
  }
}

// Near misses of the other kinds. The prefixes are uneven: "0X1F" and "-0b11" are integers, but
// "0B101" and "+0b101" are not. "1:30" stays text here although is_sexagesimal accepts it.
TEST(YamlResolve, Texts) {
  const std::string texts[] = {
      "0o17",
      "0B101",
      "+0b101",
      "0x",
      "1:30",
      "1e999",
      "<<",
      "abc",
      "_1",
      "oN",
      "yES",
      "nULL",
      "tRUE",
      ".",
      ".e1",
      ".5_0",
      "1e",
      "1.5.1",
      "0b",
      "0b2",
      "-0b",
      "- 1",
      "+",
      "-",
      "1 2",
      "0x1G",
      "NaN",
      "inf",
      ".infinity",
      "2001-13-01",
      "2001-02-29",
      "01-12-14",
      "2001-12-14 ",
      "12e",
      "-.5e",
      "0b-1",
      "=",
      "0xFFFFFFFFFFFFFFFFF",
      "-9223372036854775809e",
      "1e+",
      "0x_",
      "2001-12-14T21:59:43",
  };
  for (const auto& t : texts) {
    EXPECT_EQ(resolve_plain(t).kind, Kind::text) << t;
  }
}

// With T or t a zone is required; after a single space none is allowed. A fraction has one to nine
// digits. Days follow the calendar: 2000 is a leap year, 1900 is not.
TEST(YamlResolve, Timestamps) {
  const std::string stamps[] = {
      "2001-12-14",           "2001-1-2",          "2001-12-14 21:59:43.10",
      "2001-12-14T21:59:43Z", "2001-12-14t2:3:4Z", "2001-12-14T21:59:43.123456789-05:00",
      "2000-02-29",           "2001-12-14 0:0:0",  "0000-01-01",
  };
  for (const auto& s : stamps) {
    EXPECT_TRUE(is_timestamp(s)) << s;
    EXPECT_EQ(resolve_plain(s).kind, Kind::timestamp) << s;
  }
  const std::string others[] = {
      "2001-12-14T21:59:43",
      "2001-12-14 24:00:00",
      "2001-12-14 21:60:00",
      "2001-12-14 21:59:60",
      "2001-12-14T21:59:43.1234567890Z",
      "2001-12-14 21:59:43.",
      "2001-12-14  21:59:43",
      "2001-12-14T21:59:43+5",
      "1900-02-29",
      "2001-04-31",
      "2001-00-10",
      "2001-12-00",
      "20011-12-14",
      "2001-123-14",
      "2001-12-14x",
      "2001-12-14 21:59:43Z",
      "+2001-12-14",
  };
  for (const auto& s : others) {
    EXPECT_FALSE(is_timestamp(s)) << s;
  }
}

// The first group may exceed 59 and hold underscores, as in "190:20:30"; later groups have one or
// two digits and stop at 59. At least one colon is needed, and a closing point may have no digits
// after it.
TEST(YamlResolve, Sexagesimal) {
  for (const char* s : {"1:30", "-1:30:00.5", "+1:5", "190:20:30", "1_0:30", "1:30.", "1:59:59"}) {
    EXPECT_TRUE(is_sexagesimal(s)) << s;
  }
  for (const char* s : {"1:60", "1:", ":30", "1:30:", "a:30", "1:3a", "1:123", "1", "1:30.x"}) {
    EXPECT_FALSE(is_sexagesimal(s)) << s;
  }
}

// Only the standard prefix is shortened to "!!"; local tags and the bare "!" come back unchanged.
TEST(YamlResolve, ShortTags) {
  EXPECT_EQ(short_tag("tag:yaml.org,2002:str"), "!!str");
  EXPECT_EQ(short_tag("!local"), "!local");
  EXPECT_EQ(short_tag("!"), "!");
}

}  // namespace
}  // namespace platform::yaml
