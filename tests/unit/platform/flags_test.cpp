/*
 * Checks how a FlagSet is registered, parsed and listed, mostly through tables of argument lists.
 * SampleFlags ties the set to plain members, so a parse shows its effect in two places: the
 * returned Result with outcome, message and rest, and the members that the flags wrote to. Each
 * table row gets a fresh SampleFlags, because one parse leaves its values behind for the next. The
 * listing tests compare whole strings, so the order, tabs and line breaks of the usage text are
 * fixed as well.
 */
#include "platform/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::flags {
namespace {

// An entry whose "  -name value" part is at most four bytes keeps its description on the same line
// after a tab. "  -t value" is longer, so its description moves to a line of its own.
constexpr const char* kSampleFlagList =
    "  -a\tswitch a\n"
    "  -c\tswitch c\n"
    "  -o\tswitch o\n"
    "  -p\tswitch p\n"
    "  -s\tswitch s\n"
    "  -t value\n    \tvalues to collect, (-t one two)\n"
    "  -u\tswitch u\n";

/// A sample flag set of six on/off flags and one collecting value flag, registered unsorted.
struct SampleFlags {
  // These start as true so that a test can see registration switch them off;
  // RegistrationTurnsOnOffFlagsOff proves nothing if they start false.
  bool plan = true, apply = true, sync = true, modules = true, outputs = true, config = true;
  std::vector<std::string> targets;
  FlagSet set{"/usr/local/bin/prog"};

  // The set is given the addresses of members, and the -t callback captures this, so a SampleFlags
  // must stay where it was built: a copy's set would still write into the first object.
  SampleFlags() {
    set.add_bool("p", &plan, "switch p");
    set.add_bool("a", &apply, "switch a");
    set.add_bool("s", &sync, "switch s");
    set.add_bool("u", &modules, "switch u");
    set.add_bool("o", &outputs, "switch o");
    set.add_bool("c", &config, "switch c");
    set.add_value(
        "t", "value", [this](const std::string& v) { targets.push_back(v); },
        "values to collect, (-t one two)");
  }

  /// The on/off flags that are on, in the order p a s u o c.
  std::string on() const {
    std::string s;
    if (plan) s += 'p';
    if (apply) s += 'a';
    if (sync) s += 's';
    if (modules) s += 'u';
    if (outputs) s += 'o';
    if (config) s += 'c';
    return s;
  }
};

// One command line with what it must yield. The on and targets fields are compared for error and
// help outcomes too, so they state what the flags before the stopping point had already changed.
struct ParseCase {
  std::vector<std::string> args;
  FlagSet::Outcome outcome;
  std::string message;
  std::string on;
  std::vector<std::string> targets;
};

using O = FlagSet::Outcome;

// Flags take effect one by one, with no rollback. For {"-p", "-x", "-o"} the first argument turns
// p on, -x ends the parse with an error, and -o is not reached, so on is "p" and not "po" or "".
const ParseCase kParseCases[] = {
    {{}, O::parsed, "", "", {}},
    // one or two dashes
    {{"-p"}, O::parsed, "", "p", {}},
    {{"--p"}, O::parsed, "", "p", {}},
    {{"-p", "--a", "-s", "--u", "-o", "-c"}, O::parsed, "", "pasuoc", {}},
    // the twelve words, with one and two dashes
    {{"-p=1"}, O::parsed, "", "p", {}},
    {{"-p=t"}, O::parsed, "", "p", {}},
    {{"-p=T"}, O::parsed, "", "p", {}},
    {{"-p=TRUE"}, O::parsed, "", "p", {}},
    {{"-p=true"}, O::parsed, "", "p", {}},
    {{"--p=True"}, O::parsed, "", "p", {}},
    {{"-p", "-p=0"}, O::parsed, "", "", {}},
    {{"-p", "-p=f"}, O::parsed, "", "", {}},
    {{"-p", "-p=F"}, O::parsed, "", "", {}},
    {{"-p", "-p=FALSE"}, O::parsed, "", "", {}},
    {{"-p", "-p=false"}, O::parsed, "", "", {}},
    {{"-p", "--p=False"}, O::parsed, "", "", {}},
    {{"-p=false", "-o"}, O::parsed, "", "o", {}},
    // last occurrence wins
    {{"-p=false", "-p"}, O::parsed, "", "p", {}},
    {{"-p", "-p=0", "-p=1", "-p=f"}, O::parsed, "", "", {}},
    // an on/off flag never takes the next argument: "false" ends the flags
    {{"-p", "false", "-o"}, O::parsed, "", "p", {}},
    // -t: written value (after the first "="), or the next argument whatever it is
    {{"-t=a.b"}, O::parsed, "", "", {"a.b"}},
    {{"-t=a=b"}, O::parsed, "", "", {"a=b"}},
    {{"-t="}, O::parsed, "", "", {""}},
    {{"--t", "a.b"}, O::parsed, "", "", {"a.b"}},
    {{"-t", "-p"}, O::parsed, "", "", {"-p"}},
    {{"-t", ""}, O::parsed, "", "", {""}},
    {{"-t", "--"}, O::parsed, "", "", {"--"}},
    {{"-t", "a b, c"}, O::parsed, "", "", {"a b, c"}},
    {{"-t", "a.b", "-t", "c.d", "-p"}, O::parsed, "", "p", {"a.b", "c.d"}},
    // parsing stops before a non-flag and ignores the rest, flags included
    {{"-t", "a.b", "c.d", "-p"}, O::parsed, "", "", {"a.b"}},
    {{"-o", "", "-p"}, O::parsed, "", "o", {}},
    {{"-o", "-", "-p"}, O::parsed, "", "o", {}},
    {{"plan", "-p"}, O::parsed, "", "", {}},
    {{"-o", "--", "-p"}, O::parsed, "", "o", {}},
    {{"--", "-x"}, O::parsed, "", "", {}},
    {{"-o", "--", "--"}, O::parsed, "", "o", {}},
    // unknown names: as written, without dashes or "=value"; matched case-sensitively
    {{"-x"}, O::error, "flag provided but not defined: -x", "", {}},
    {{"--x=1"}, O::error, "flag provided but not defined: -x", "", {}},
    {{"-P"}, O::error, "flag provided but not defined: -P", "", {}},
    {{"-pa"}, O::error, "flag provided but not defined: -pa", "", {}},
    {{"-p", "-x", "-o"}, O::error, "flag provided but not defined: -x", "p", {}},
    // bad syntax: the whole argument
    {{"---p"}, O::error, "bad flag syntax: ---p", "", {}},
    {{"-=p"}, O::error, "bad flag syntax: -=p", "", {}},
    {{"--=x"}, O::error, "bad flag syntax: --=x", "", {}},
    {{"-="}, O::error, "bad flag syntax: -=", "", {}},
    {{"---"}, O::error, "bad flag syntax: ---", "", {}},
    // a missing value
    {{"-t"}, O::error, "flag needs an argument: -t", "", {}},
    {{"-p", "--t"}, O::error, "flag needs an argument: -t", "p", {}},
    // on/off values outside the twelve words
    {{"-p=maybe"}, O::error, "invalid boolean value \"maybe\" for -p: parse error", "", {}},
    {{"-p="}, O::error, "invalid boolean value \"\" for -p: parse error", "", {}},
    {{"-p=yes"}, O::error, "invalid boolean value \"yes\" for -p: parse error", "", {}},
    {{"-p=tRUE"}, O::error, "invalid boolean value \"tRUE\" for -p: parse error", "", {}},
    {{"-p= true"}, O::error, "invalid boolean value \" true\" for -p: parse error", "", {}},
    {{"-p=\x1b"}, O::error, "invalid boolean value \"\\x1b\" for -p: parse error", "", {}},
    // help, with one or two dashes, with or without a value
    {{"-h"}, O::help, "", "", {}},
    {{"--h"}, O::help, "", "", {}},
    {{"-help"}, O::help, "", "", {}},
    {{"--help"}, O::help, "", "", {}},
    {{"-h=1"}, O::help, "", "", {}},
    {{"--help=no"}, O::help, "", "", {}},
    {{"-p", "-h", "-x"}, O::help, "", "p", {}},
    {{"-H"}, O::error, "flag provided but not defined: -H", "", {}},
    {{"-", "-h"}, O::parsed, "", "", {}},
};

// Brackets keep argument borders visible in a failure trace: {"-t", ""} becomes "[-t][]", which
// differs from {"-t"} as "[-t]".
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

TEST(FlagSetTest, ParsesCommandLines) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(joined(c.args));
    // Built inside the loop because targets only grows and on/off flags keep their last value, so
    // a shared object would carry one row's result into the next.
    SampleFlags flags;
    FlagSet::Result result = flags.set.parse(c.args);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(flags.on(), c.on);
    EXPECT_EQ(flags.targets, c.targets);
  }
}

// The rest begins with the argument that stopped the parse, except for a "--" that ends the flags.
// In {"-p", "false", "-o"} the word "false" is no flag, so it and the -o behind it come back
// untouched.
TEST(FlagSetTest, ReturnsTheArgumentsWhereParsingStopped) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> rest;
  } cases[] = {
      {{"-p"}, {}},
      {{"-p", "false", "-o"}, {"false", "-o"}},
      {{"-p", "-t", "a.b", "c.d"}, {"c.d"}},
      {{"-o", "", "-p"}, {"", "-p"}},
      {{"-o", "-"}, {"-"}},
      // the "--" that ends the flags is consumed; a second one is not
      {{"-o", "--"}, {}},
      {{"-o", "--", "--", "x"}, {"--", "x"}},
      // a value is never a rest, whatever it looks like
      {{"-t", "--"}, {}},
      {{"-t", "x", "-p"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    SampleFlags flags;
    FlagSet::Result result = flags.set.parse(c.args);
    EXPECT_EQ(result.outcome, O::parsed);
    EXPECT_EQ(result.rest, c.rest);
  }
}

// The members begin as true, so an empty string here can only come from add_bool writing false to
// each of the six.
TEST(FlagSetTest, RegistrationTurnsOnOffFlagsOff) {
  SampleFlags flags;
  EXPECT_EQ(flags.on(), "");
}

TEST(FlagSetTest, ListsFlagsSortedByName) {
  SampleFlags flags;
  EXPECT_EQ(flags.set.flag_list(), kSampleFlagList);
  EXPECT_EQ(flags.set.usage(), std::string("Usage of /usr/local/bin/prog:\n") + kSampleFlagList);
}

TEST(FlagSetTest, UsageNamesTheProgramAsInvoked) {
  // With no flags registered only the heading is left, which shows that the program name is
  // printed as given, without being shortened or resolved.
  FlagSet set("./prog");
  EXPECT_EQ(set.usage(), "Usage of ./prog:\n");
}

// Lengths count bytes, not characters. "  -n" has four bytes and keeps its description on the
// line; "  -ab" has five and does not, and neither does the two-byte UTF-8 name at the end.
// Sorting is by byte value as well, so "B" (0x42) comes before "ab" (0x61). A newline within a
// description is followed by the same indentation as its first line.
TEST(FlagSetTest, ListEntryLayoutFollowsTheEntryLength) {
  bool b = false;
  auto ignore = [](const std::string&) {};
  FlagSet set("prog");
  set.add_bool("verbose", &b, "long name");
  set.add_value("n", "", ignore, "value flag without a value name");
  set.add_value("B", "N", ignore, "two\nlines");
  set.add_bool("ab", &b, "five bytes");
  set.add_bool("\xc3\xa9", &b, "non-ASCII sorts last, five bytes");
  EXPECT_EQ(set.flag_list(),
            "  -B N\n    \ttwo\n    \tlines\n"
            "  -ab\n    \tfive bytes\n"
            "  -n\tvalue flag without a value name\n"
            "  -verbose\n    \tlong name\n"
            "  -\xc3\xa9\n    \tnon-ASCII sorts last, five bytes\n");
}

// The same text "-v" plays both parts here: after "--name=y" it stands alone and turns v on, while
// after the last "-name" it is taken as that flag's value and ends up in seen.
TEST(FlagSetTest, ValueFlagReceivesEveryOccurrenceInOrder) {
  std::vector<std::string> seen;
  bool v = false;
  FlagSet set("prog");
  set.add_value(
      "name", "NAME", [&](const std::string& s) { seen.push_back(s); }, "");
  set.add_bool("v", &v, "");
  FlagSet::Result r = set.parse({"-name", "x", "--name=y", "-v", "-name", "-v"});
  EXPECT_EQ(r.outcome, FlagSet::Outcome::parsed);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y", "-v"}));
  EXPECT_TRUE(v);
}

}  // namespace
}  // namespace platform::flags
