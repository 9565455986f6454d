#pragma once
// One program run in the foreground of a step (terraform, git), its output relayed to the user as
// it comes, and its start, failure and interruption logged in the tool's own words.
//
// The tool starts children in three ways, each for a different need:
// - run_command (here): one program at a time, its output relayed line by line to standard output
//   while it runs;
// - platform/process/child_group.h: jobs of commands run side by side, each command's output
//   collected whole so that the caller can show it in an order of its own;
// - platform/process/captured_run.h: a helper whose standard output is an answer to read,
//   captured with a size and time limit and never shown.

#include <string>
#include <vector>

namespace command_runner {

/// Runs `program` (looked up on PATH unless it holds a "/") with `args`, standard input on
/// /dev/null, in the tool's working directory and environment. Both output streams of the child are
/// relayed to standard output as whole lines while it runs. Returns true only when the child
/// started and exited with status 0; every failure is logged. A standard output that fails is
/// logged and does not change the result: that follows the child.
///
/// While the child runs, SIGINT, SIGTERM, SIGHUP and SIGQUIT are forwarded to the child's own
/// process group instead of ending the tool. When such a signal arrived, run_command relays the
/// rest of the child's output, waits for it, and then ends the run with exit status 1
/// (log::fatal), so no further command is started.
bool run_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace command_runner
