// Decoding documents into records: values into fields, unmarshal error items, failures that
// stop decoding, merges and aliases.

#include <gtest/gtest.h>

#include <limits>

#include "records.h"

namespace yaml_test {
namespace {

// The lower limit of int64, to which values below the range are clamped. C++ has no direct literal
// for it, since 9223372036854775808 without its sign does not fit the type.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Joins the items under the header that collected errors share. A failure that stops decoding has
// no such header, so its cases spell out the whole text instead.
std::string items(std::initializer_list<std::string> lines) {
  std::string text = "yaml: unmarshal errors:";
  for (const auto& l : lines) text += "\n  " + l;
  return text;
}

struct SettingsCase {
  std::string input;
  Settings want;
  std::string error;
};

// Decodes into a fresh record, so `want` must give the default for each field that the input does
// not set or that fails to decode. `want` is checked even when an error is expected, because
// fields that fit keep their values next to the reported ones.
void check(const SettingsCase& c) {
  SCOPED_TRACE(c.input);
  Settings got;
  EXPECT_EQ(decode_into(c.input, &got), c.error);
  EXPECT_EQ(got.count, c.want.count);
  EXPECT_EQ(got.folder, c.want.folder);
  EXPECT_EQ(got.file_name, c.want.file_name);
  EXPECT_EQ(got.owner, c.want.owner);
}

TEST(YamlDecode, SettingsFiles) {
  // For a repeated key the last value wins. Keys that match no field are passed over silently, and
  // quoting a key changes nothing. A null key is accepted without an error, whereas a list or map
  // as a key is reported and skipped, and decoding goes on to reach count 5. A !!binary key is
  // decoded before it is matched to a field.
  const SettingsCase cases[] = {
      {"count: 2\nfolder: modules\nfile_name: project.yaml\n"
       "owner: default\n",
       {2, "modules", "project.yaml", "default"},
       ""},
      {"count: 0\nfolder: \"\"\nfile_name: \"\"\nowner: \"\"\n", {}, ""},
      {"{count: 3, owner: 'ops', extra: [1, 2]}", {3, "", "", "ops"}, ""},
      {"Levels: 3\nROOT_PROFILE: x\n\"count\": 4\n", {4, "", "", ""}, ""},
      {"count: 1\ncount: 2\nowner: a\nowner: b\n", {2, "", "", "b"}, ""},
      {"~: 1\n? [a]\n: 2\n? {b: c}\n: 3\ncount: 5\n",
       {5, "", "", ""},
       items({"line 2: cannot unmarshal !!seq into string",
              "line 4: cannot unmarshal !!map into string"})},
      {"!!str count: 3\n!!binary Y291bnQ=: 4\n", {4, "", "", ""}, ""},
      // Values of unknown keys and inside misfits are not looked at.
      {"unknown: !!int x\ncount: [!!int y]\n",
       {},
       items({"line 2: cannot unmarshal !!seq into int64"})},
  };
  for (const auto& c : cases) check(c);
}

TEST(YamlDecode, WholeDocument) {
  const SettingsCase cases[] = {
      {"null", {}, ""},
      {"~\n", {}, ""},
      {"---\n", {}, ""},
      {"--- ~\n...\n", {}, ""},
      {"!!null ''", {}, ""},
      {"hello", {}, items({"line 1: cannot unmarshal !!str `hello` into sample.Settings"})},
      {"\"x\"", {}, items({"line 1: cannot unmarshal !!str `x` into sample.Settings"})},
      {"\n\n12", {}, items({"line 3: cannot unmarshal !!int `12` into sample.Settings"})},
      {"- a\n- b\n", {}, items({"line 1: cannot unmarshal !!seq into sample.Settings"})},
  };
  for (const auto& c : cases) check(c);
}

TEST(YamlDecode, Levels) {
  // A leading zero means octal, so 017 is 1*8+7 = 15, but 08 has no octal reading and comes out as
  // 8. Fractions are cut towards zero: 1.9 gives 1 and -1.9 gives -1. Numbers below the range,
  // -.inf included, become kMin instead of failing.
  const std::pair<std::string, std::int64_t> fits[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"0x1F", 31},
      {"017", 15},
      {"0b101", 5},
      {"-0b11", -3},
      {"1_000", 1000},
      {"9223372036854775807", 9223372036854775807},
      {"1.9", 1},
      {"-1.9", -1},
      {"1e3", 1000},
      {"0.5e-2", 0},
      {"08", 8},
      {"-.inf", kMin},
      {"-1e30", kMin},
      {"-9223372036854775809", kMin},
      {"-9223372036854775808", kMin},
      {"~", 0},
      {"null", 0},
      {"", 0},
      {"!!null ''", 0},
      {"!!float 3", 3},
      {"!!int \"12\"", 12},
      {"!!float '12.7'", 12},
  };
  for (const auto& [value, want] : fits) {
    // The earlier 9 shows that the second value is really written: a null must bring the count
    // back to 0, not leave it at 9.
    check({"count: 9\ncount: " + value + "\n", {want, "", "", ""}, ""});
  }
  // Unlike the lower end, the upper end is not clamped: one past the maximum is already an error.
  // Quoted digits are text and are refused, although an explicit !!int tag makes them fit. The
  // message names the tag found, with a value for scalars only: `!!str [1]` is reported as just
  // !!str. The date has exactly 10 bytes and so appears uncut.
  const std::pair<std::string, std::string> misfits[] = {
      {"abc", "!!str `abc`"},
      {"\"12\"", "!!str `12`"},
      {"'12'", "!!str `12`"},
      {"!!str 12", "!!str `12`"},
      {"9223372036854775808", "!!int `9223372...`"},
      {"0xFFFFFFFFFFFFFFFF", "!!int `0xFFFFF...`"},
      {"99999999999999999999", "!!float `9999999...`"},
      {"9223372036854775808.0", "!!float `9223372...`"},
      {".nan", "!!float `.nan`"},
      {".inf", "!!float `.inf`"},
      {"+.inf", "!!float `+.inf`"},
      {"true", "!!bool `true`"},
      {"2001-12-14", "!!timestamp `2001-12-14`"},
      {"1:30", "!!str `1:30`"},
      {"!foo 5", "!foo `5`"},
      {"! 5", "! `5`"},
      {"!!binary MTI=", "!!binary `MTI=`"},
      {"[1]", "!!seq"},
      {"{a: 1}", "!!map"},
      {"!!str [1]", "!!str"},
      {"!!seq 1", "!!seq"},
  };
  for (const auto& [value, item] : misfits) {
    check({"count: 9\ncount: " + value + "\n",
           {9, "", "", ""},
           items({"line 2: cannot unmarshal " + item + " into int64"})});
  }
}

TEST(YamlDecode, TextFields) {
  // A text field takes a plain scalar as it was written, so 012, 1.50 and 0x1F are not normalized
  // even though they read as numbers. An untagged null gives an empty text, but `! ~` forces text
  // and gives "~". Line breaks inside base64 are skipped. The zero byte needs the counted string
  // constructor, since a C string would end at it and make the expected text empty.
  const std::pair<std::string, std::string> fits[] = {
      {"012", "012"},
      {"1.50", "1.50"},
      {"yes", "yes"},
      {"0x1F", "0x1F"},
      {"2001-12-14", "2001-12-14"},
      {"!!int 5", "5"},
      {"\"null\"", "null"},
      {"'it''s'", "it's"},
      {"\"a\\tb\\u00e9\"", "a\tb\xC3\xA9"},
      {"!!binary aGk=", "hi"},
      {"!!binary \"aG\\nk=\\r\"", "hi"},
      {"!!binary ''", ""},
      {"!!str", ""},
      {"!local x", "x"},
      {"! ~", "~"},
      {"~", ""},
      {"", ""},
      {"NULL", ""},
      {"|\n  a\n  b\n", "a\nb\n"},
      {">-\n  a\n  b\n", "a b"},
      {"a b  c", "a b  c"},
      {"<<", "<<"},
      {"\"\\0\"", std::string(1, '\0')},
  };
  for (const auto& [value, want] : fits) {
    // Starting from "old" tells an empty result apart from a field that was never written.
    check({"owner: old\nowner: " + value + "\n", {0, "", "", want}, ""});
  }
  const std::pair<std::string, std::string> misfits[] = {
      {"[a]", "line 2: cannot unmarshal !!seq into string"},
      {"{a: b}", "line 2: cannot unmarshal !!map into string"},
      {"\n  a: b", "line 3: cannot unmarshal !!map into string"},
      {"\n- a", "line 3: cannot unmarshal !!seq into string"},
      {"&x\n  a: b", "line 2: cannot unmarshal !!map into string"},
      {"!!map\n  a: b", "line 2: cannot unmarshal !!map into string"},
  };
  for (const auto& [value, item] : misfits) {
    // Here the misfit must leave "old" in place, as it does for numbers.
    check({"owner: old\nowner: " + value + "\n", {0, "", "", "old"}, items({item})});
  }
}

TEST(YamlDecode, ItemsAreCollectedInOrderWithTheirLines) {
  check(
      {"count: abc\nfolder: [x]\nowner:\n  a: b\nfile_name: p\n"
       "count: |\n  7\n",
       {0, "", "p", ""},
       items({"line 1: cannot unmarshal !!str `abc` into int64",
              "line 2: cannot unmarshal !!seq into string",
              "line 4: cannot unmarshal !!map into string",
              "line 6: cannot unmarshal !!str `7\\n` into int64"})});
  // An alias reports the anchored node, once per use.
  check({"x: &a abc\ncount: *a\nowner: *a\ncount: *a\n",
         {0, "", "", "abc"},
         items({"line 1: cannot unmarshal !!str `abc` into int64",
                "line 1: cannot unmarshal !!str `abc` into int64"})});
  // Values are cut to 7 bytes when longer than 10, even inside a UTF-8 sequence.
  check(
      {"count: abcdefghij\ncount: abcdefghijk\ncount: \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\"\n",
       {},
       items({"line 1: cannot unmarshal !!str `abcdefghij` into int64",
              "line 2: cannot unmarshal !!str `abcdefg...` into int64",
              "line 3: cannot unmarshal !!str `\xC3\xA9\xC3\xA9\xC3\xA9\xC3...` into int64"})});
  // A tag or anchor on an earlier line gives the node's line.
  check({"count: !!str\n  abc\ncount: &n\n\n  \"x\"\n",
         {},
         items({"line 1: cannot unmarshal !!str `abc` into int64",
                "line 3: cannot unmarshal !!str `x` into int64"})});
}

TEST(YamlDecode, FailuresThatStopAtOnce) {
  // These errors replace the collected list: `count: abc` before the bad base64 leaves no trace in
  // the message. They carry no line number and show the value uncut. A tag that contradicts its
  // value fails even when the field is a text that would have taken the untagged value. Because
  // unknown keys are skipped, the loop under `roam` is found only when the last line merges it.
  const std::pair<std::string, std::string> cases[] = {
      {"count: !!int 3.5", "yaml: cannot decode !!float `3.5` as a !!int"},
      {"owner: !!bool 1", "yaml: cannot decode !!int `1` as a !!bool"},
      {"owner: !!null x", "yaml: cannot decode !!str `x` as a !!null"},
      {"owner: !!timestamp 12", "yaml: cannot decode !!int `12` as a !!timestamp"},
      {"owner: !!float 2001-12-14", "yaml: cannot decode !!timestamp `2001-12-14` as a !!float"},
      {"owner: !!int \"a long value here\"",
       "yaml: cannot decode !!str `a long value here` as a !!int"},
      {"owner: !!int ''", "yaml: cannot decode !!null `` as a !!int"},
      {"!!int x: 1", "yaml: cannot decode !!str `x` as a !!int"},
      {"count: abc\nowner: !!binary aGk", "yaml: !!binary value contains invalid base64 data"},
      {"owner: !!binary a===", "yaml: !!binary value contains invalid base64 data"},
      {"owner: !!binary aGk=aGk=", "yaml: !!binary value contains invalid base64 data"},
      {"owner: !!binary \"a Gk=\"", "yaml: !!binary value contains invalid base64 data"},
      {"<<: 1", "yaml: map merge requires map or sequence of maps as the value"},
      {"<<: ~", "yaml: map merge requires map or sequence of maps as the value"},
      {"<<:\ncount: 1", "yaml: map merge requires map or sequence of maps as the value"},
      {"a: &x 1\n<<: *x", "yaml: map merge requires map or sequence of maps as the value"},
      {"a: &x [1]\n<<: [*x]", "yaml: map merge requires map or sequence of maps as the value"},
      {"<<: [{count: abc}, x]", "yaml: map merge requires map or sequence of maps as the value"},
      {"<<: [[a]]", "yaml: map merge requires map or sequence of maps as the value"},
      {"roam: &r {<<: *r}\n<<: *r", "yaml: anchor 'r' value contains itself"},
      {"x: &r {<<: [{}, *r]}\n<<: *r", "yaml: anchor 'r' value contains itself"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    Settings s;
    // Only the message is compared here; what the record holds after such a stop is checked for
    // maps in ProjectFiles.
    EXPECT_EQ(decode_into(input, &s), error);
  }
}

TEST(YamlDecode, Merges) {
  // A merge acts at its place in the document, so a key after it overrides it, and a merge placed
  // after `count: 2` overrides that 2. Within a merge list the order is the other way round: the
  // first map wins, giving count 1 from 1 and 2, and later maps only fill in what is absent. A
  // quoted << is an ordinary unknown key.
  const SettingsCase cases[] = {
      {"<<: {count: 1, owner: a}\ncount: 2\n", {2, "", "", "a"}, ""},
      {"count: 2\n<<: {count: 1}\n", {1, "", "", ""}, ""},
      {"<<: [{count: 1}, {count: 2, owner: b}]\n", {1, "", "", "b"}, ""},
      {"base: &b {count: 5, folder: m}\n<<: *b\n", {5, "m", "", ""}, ""},
      {"base: &b {count: 5}\n<<: [*b, {count: 6, owner: r}]\n", {5, "", "", "r"}, ""},
      {"base: &b {count: 5}\nmore: &m {<<: *b, owner: p}\n<<: *m\n", {5, "", "", "p"}, ""},
      {"\"<<\": {count: 1}\n'<<': {count: 2}\n", {}, ""},
      {"!!merge <<: {count: 1}\n", {1, "", "", ""}, ""},
      {"<<: []\n", {}, ""},
      {"<<: {count: abc}\n", {}, items({"line 1: cannot unmarshal !!str `abc` into int64"})},
      {"<<: !!str {count: 4}\n", {4, "", "", ""}, ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(YamlDecode, ExcessiveAliasing) {
  // Builds six levels in which each one after the first merges the level before it ten times. Five
  // such steps make `f` stand for 10^5 = 100,000 copies of `a`, from an input of only a few
  // hundred bytes.
  std::string bomb = "a: &a {count: 1, owner: x}\n";
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  for (int level = 1; level < 6; ++level) {
    bomb += std::string(names[level]) + ": &" + names[level] + " {<<: [";
    // The first alias goes without a comma, giving `*a, *a, ...` inside the brackets.
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + names[level - 1];
    bomb += "]}\n";
  }
  // The keys a to f are no fields of Settings, so their values are skipped; this merge is what
  // makes the decoder follow the aliases.
  bomb += "<<: *f\n";
  Settings s;
  EXPECT_EQ(decode_into(bomb, &s), "yaml: document contains excessive aliasing");

  // A moderate number of alias uses is fine.
  std::string moderate = "a: &a {count: 1}\n";
  // Each of these aliases leads straight to one small map, so the work grows by the same amount
  // per line instead of tenfold per level.
  for (int i = 0; i < 300; ++i) moderate += "<<: *a\n";
  EXPECT_EQ(decode_into(moderate, &s), "");
  EXPECT_EQ(s.count, 1);
}

// `want` lists the name, the zone, the role map, the id map, then remote and sealed. The document
// spells the map keys with a hyphen, as in role-map.
struct ProjectCase {
  std::string input;
  Project want;
  std::string error;
};

TEST(YamlDecode, ProjectFiles) {
  // Map values are taken as text, so an id keeps its leading zero. A bool accepts words such as
  // yes, off, y and ON, but not the mixed case oN, a quoted "true" or the number 1. A repeated map
  // key adds to the map: {a: 1, b: 2} and then {b: 3, c: 4} leaves a=1, b=3, c=4. A null empties
  // it, so only entries that come later remain. A map entry whose key or value is no text is
  // reported and left out.
  const ProjectCase cases[] = {
      {"name: acme\nzone: eu-west-1\nremote: true\nsealed: true\nrole-map:\n"
       "  acme-dev: deployer\n  acme-prd: deployer\nid-map:\n  acme-dev: 012345678901\n"
       "  acme-prd: 222222222222\nowner: someone\n",
       {"acme",
        "eu-west-1",
        {{"acme-dev", "deployer"}, {"acme-prd", "deployer"}},
        {{"acme-dev", "012345678901"}, {"acme-prd", "222222222222"}},
        true,
        true},
       ""},
      {"remote: yes\nsealed: off\n", {"", "", {}, {}, true, false}, ""},
      {"remote: y\nsealed: ON\n", {"", "", {}, {}, true, true}, ""},
      {"remote: true\nremote: ~\n", {}, ""},
      {"remote: \"true\"\nsealed: 1\nremote: oN\n",
       {},
       items({"line 1: cannot unmarshal !!str `true` into bool",
              "line 2: cannot unmarshal !!int `1` into bool",
              "line 3: cannot unmarshal !!str `oN` into bool"})},
      {"role-map: word\nid-map: [a]\n",
       {},
       items({"line 1: cannot unmarshal !!str `word` into map[string]string",
              "line 2: cannot unmarshal !!seq into map[string]string"})},
      {"role-map: {1: 2, true: yes, ~: x, k: ~, m: [a], n: {b: c}, [q]: r, \"s\": 't'}\n",
       {"", "", {{"1", "2"}, {"true", "yes"}, {"", "x"}, {"k", ""}, {"s", "t"}}, {}, false, false},
       items({"line 1: cannot unmarshal !!seq into string",
              "line 1: cannot unmarshal !!map into string",
              "line 1: cannot unmarshal !!seq into string"})},
      {"role-map: {a: 1, b: 2}\nrole-map:\n  b: 3\n  c: 4\n",
       {"", "", {{"a", "1"}, {"b", "3"}, {"c", "4"}}, {}, false, false},
       ""},
      {"role-map: {a: 1}\nrole-map: ~\nrole-map: {b: 2}\nid-map: {c: 3}\n"
       "id-map:\n",
       {"", "", {{"b", "2"}}, {}, false, false},
       ""},
      {"role-map: {a: 1, <<: {a: 2, b: 2}, b: 3}\n",
       {"", "", {{"a", "2"}, {"b", "3"}}, {}, false, false},
       ""},
      {"m: &m {x: y}\nrole-map: *m\nid-map: {<<: *m, z: w}\n",
       {"", "", {{"x", "y"}}, {{"x", "y"}, {"z", "w"}}, false, false},
       ""},
      // What was decoded before a failure that stops stays.
      {"role-map: &r {a: b, <<: *r}\n",
       {"", "", {{"a", "b"}}, {}, false, false},
       "yaml: anchor 'r' value contains itself"},
      {"hello", {}, items({"line 1: cannot unmarshal !!str `hello` into sample.Project"})},
      {"[1]", {}, items({"line 1: cannot unmarshal !!seq into sample.Project"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A new record for each case matters here, since maps gather entries over repeated keys and
    // would carry them into the next case.
    Project got;
    EXPECT_EQ(decode_into(c.input, &got), c.error);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.zone, c.want.zone);
    EXPECT_EQ(got.role_map, c.want.role_map);
    EXPECT_EQ(got.id_map, c.want.id_map);
    EXPECT_EQ(got.remote, c.want.remote);
    EXPECT_EQ(got.sealed, c.want.sealed);
  }
}

}  // namespace
}  // namespace yaml_test

namespace yaml_test {
namespace {

// Covers a list of texts as a record field. Repetition works differently here than for the maps of
// ProjectFiles, where entries add up.
TEST(YamlDecode, TextLists) {
  struct Case {
    std::string input;
    TextList want;
    std::string error;
  };
  // Items follow the rule for text fields, so 012 and true stay as written. A single text is not
  // promoted to a list of one: `names: prod` is an error and leaves the list empty.
  const Case cases[] = {
      {"names: [prod, 'live', \"x y\"]\n", {"prod", "live", "x y"}, ""},
      {"names:\n  - prod\n  - 012\n  - true\n", {"prod", "012", "true"}, ""},
      {"names: ~\n", {}, ""},
      {"names: []\n", {}, ""},
      // A later occurrence replaces the list; an alias serves as its items.
      {"names: [a, b]\nnames: [c]\n", {"c"}, ""},
      {"x: &p prod\nnames: [*p, *p]\n", {"prod", "prod"}, ""},
      // Items that are not texts are reported and left out; the others stay.
      {"names: [a, [b], {c: d}, e]\n",
       {"a", "e"},
       items({"line 1: cannot unmarshal !!seq into string",
              "line 1: cannot unmarshal !!map into string"})},
      {"names: prod\n", {}, items({"line 1: cannot unmarshal !!str `prod` into []string"})},
      {"names: {a: b}\n", {}, items({"line 1: cannot unmarshal !!map into []string"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Roster got;
    EXPECT_EQ(decode_into(c.input, &got), c.error);
    EXPECT_EQ(got.names, c.want);
  }
}

}  // namespace
}  // namespace yaml_test
