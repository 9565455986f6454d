// The one action a run's flags choose, and whether that action connects to AWS.

#include "action_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

TEST(ActionFlagsTest, FirstActionInDispatchOrderAndItsConnection) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool connects;
  };
  const Case cases[] = {
      {{"-a"}, Action::apply, true},
      {{"-o", "-a"}, Action::outputs, true},
      {{"-p", "-a"}, Action::plan, true},
      {{"-s", "-p"}, Action::sync, true},
      {{"-u"}, Action::modules, false},
      {{"-u", "-a"}, Action::modules, false},
      {{"-u", "-o"}, Action::modules, false},
      // The action decides the connection, not -u: the bucket step and the plan need AWS.
      {{"-s", "-u"}, Action::sync, true},
      {{"-p", "-u"}, Action::plan, true},
      {{"-u", "-p"}, Action::plan, true},
  };
  for (const Case& c : cases) {
    CommandLine command_line("kavrel");
    ASSERT_EQ(command_line.flags.parse(c.args).outcome, platform::flags::FlagSet::Outcome::parsed);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(chosen_action(command_line.actions), c.action) << shown;
    EXPECT_EQ(connects(chosen_action(command_line.actions)), c.connects) << shown;
  }
}

}  // namespace
