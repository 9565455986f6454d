// Interrupts that reach the tool while a child runs: the child (and its own children) get each
// one exactly once, the relay goes on until the child ends, and then the run stops with status 1.
// The children here send the signal to the test process itself, which stands in for the tool.

#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_command_test_support.h"

namespace {

using run_command_test::run_sh;
using run_command_test::sh_start_line;
using test_support::TempDir;

struct InterruptCase {
  const char* signal;  // as the shell's kill and trap spell it
  std::string name;    // as the log names it
};

class InterruptWhileChildRuns : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptWhileChildRuns, ReachesTheChildOnceThenStopsTheRun) {
  const std::string sig = GetParam().signal;
  // The child counts the signals it gets, asks its parent to be sent one, waits for it, gives a
  // duplicate time to show, and writes its last line after the signal. The shell's reports of
  // sleeps ended by the signal go to its standard error, which is dropped.
  std::string script =
      "exec 2>/dev/null; n=0; trap 'n=$((n+1)); echo \"got " + sig + " $n\"' " + sig + "; kill -" +
      sig +
      " $PPID; i=0; while [ $n -lt 1 ] && [ $i -lt 100 ]; do sleep 0.05 & wait $!; "
      "i=$((i+1)); done; sleep 0.3 & wait $!; echo \"last line n=$n\"";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_EQ(run.stop_status, 1);
  EXPECT_EQ(run.output, "got " + sig + " 1\nlast line n=1\n");
  EXPECT_EQ(run.log, sh_start_line(script) + "[ERROR] Interrupted by signal: " + GetParam().name +
                         ". Aborting.\n");
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptWhileChildRuns,
                         testing::Values(InterruptCase{"INT", "interrupt"},
                                         InterruptCase{"TERM", "terminated"},
                                         InterruptCase{"HUP", "hangup"},
                                         InterruptCase{"QUIT", "quit"}),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                           return std::string(info.param.signal);
                         });

TEST(Interrupt, SecondSignalIsASecondSignal) {
  std::string script =
      "exec 2>/dev/null; n=0; trap 'n=$((n+1)); echo \"got INT $n\"' INT; "
      "for want in 1 2; do kill -INT $PPID; i=0; "
      "while [ $n -lt $want ] && [ $i -lt 100 ]; do sleep 0.05 & wait $!; i=$((i+1)); done; done; "
      "sleep 0.3 & wait $!; echo \"force quit after $n\"; exit 7";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_EQ(run.stop_status, 1);
  EXPECT_EQ(run.output, "got INT 1\ngot INT 2\nforce quit after 2\n");
  EXPECT_EQ(run.log, sh_start_line(script) +
                         "Error waiting for Command: sh, Error: exit status 7\n"
                         "[ERROR] Interrupted by signal: interrupt. Aborting.\n");
}

TEST(Interrupt, ReachesTheChildsOwnChildren) {
  TempDir dir;
  std::string ready = dir.file("ready");
  // The grandchild traps TERM (background jobs of a shell ignore INT) and says when it is ready.
  std::string script =
      "exec 2>/dev/null; trap 'echo child got TERM' TERM; "
      "sh -c 'trap \"echo grandchild got TERM; exit 0\" TERM; : > \"$0\"; "
      "while :; do sleep 0.05 & wait $!; done' \"$1\" & gc=$!; "
      "while [ ! -e \"$1\" ]; do sleep 0.05 & wait $!; done; kill -TERM $PPID; "
      "wait $gc || wait $gc; echo done";
  run_command_test::CommandRun run = run_sh(script, {"sh", ready});
  EXPECT_EQ(run.stop_status, 1);
  std::vector<std::string> lines;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  for (const std::string wanted : {"child got TERM", "grandchild got TERM"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), wanted), 1) << wanted << "\n" << run.output;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "done");
}

TEST(Interrupt, ChildEndedByTheSignalIsReportedFirst) {
  std::string script = "kill -INT $PPID; sleep 3; echo not reached";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_EQ(run.stop_status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.log, sh_start_line(script) +
                         "Error waiting for Command: sh, Error: signal: interrupt\n"
                         "[ERROR] Interrupted by signal: interrupt. Aborting.\n");
}

TEST(Interrupt, SignalThatTheChildIgnoresStillStopsTheRun) {
  std::string script = "trap '' INT; kill -INT $PPID; echo still here";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_EQ(run.stop_status, 1);
  EXPECT_EQ(run.output, "still here\n");
  EXPECT_EQ(run.log,
            sh_start_line(script) + "[ERROR] Interrupted by signal: interrupt. Aborting.\n");
}

}  // namespace
