// The tool's own flag set: its help texts and the fields each flag fills.

#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = platform::flags::FlagSet::Outcome;

// Compares the whole help text, so an added, renamed or reworded flag fails here. The program name
// appears as it was passed in, directory included.
TEST(CommandLineTest, ListsTheSevenFlagsSortedByName) {
  CommandLine command_line("/usr/local/bin/kavrel");
  EXPECT_EQ(command_line.flags.usage(),
            "Usage of /usr/local/bin/kavrel:\n"
            "  -a\tTerraform Apply Plan\n"
            "  -c\tForce reconfiguration of Kavrel\n"
            "  -o\tDisplay Terraform outputs\n"
            "  -p\tTerraform Plan\n"
            "  -s\tSync remote S3 state\n"
            "  -t value\n    \tTerraform resources to target only, (-t resourcetype.resource "
            "resourcetype2.resource2)\n"
            "  -u\tFetch and update modules from remote repo\n");
}

TEST(CommandLineTest, EachFlagFillsItsField) {
  struct Case {
    std::vector<std::string> args;
    std::string on;  // the fields that are on, in the order p a s u o c
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"-p"}, "p", {}},
      {{"-a"}, "a", {}},
      {{"-s"}, "s", {}},
      {{"-u"}, "u", {}},
      {{"-o"}, "o", {}},
      {{"-c"}, "c", {}},
      {{"-p", "--a", "-s", "--u", "-o", "-c"}, "pasuoc", {}},
      {{"-t", "a.b", "-t=c.d", "-p=false"}, "", {"a.b", "c.d"}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because targets collect and switches stay on from one parse to the
    // next.
    CommandLine command_line("kavrel");
    ASSERT_EQ(command_line.flags.parse(c.args).outcome, Outcome::parsed);
    // All six fields are read for each case, so a flag that also set a neighbour's field would
    // show up as an extra letter.
    std::string on;
    const ActionFlags& actions = command_line.actions;
    if (actions.plan) on += 'p';
    if (actions.apply) on += 'a';
    if (actions.sync) on += 's';
    if (actions.modules) on += 'u';
    if (actions.outputs) on += 'o';
    if (command_line.reconfigure) on += 'c';
    EXPECT_EQ(on, c.on) << c.on;
    // Reconfiguring does not count as an action: "-c" alone gives "c", nothing other than 'c' is
    // found, and any() must be false. Targets do not count either, as the last case shows with two
    // targets and an empty `on`.
    EXPECT_EQ(actions.any(), on.find_first_not_of('c') != std::string::npos) << c.on;
    EXPECT_EQ(command_line.targets, c.targets) << c.on;
  }
}

}  // namespace
