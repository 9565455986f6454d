#pragma once
// The one place where the tool starts another program: ExecCmd runs it with its output relayed
// line by line to standard output and reports whether it succeeded.

#include <string>
#include <vector>

namespace tf_helper {

/// Runs `cmdName` (looked up on PATH unless it holds a "/") with `args`, standard input on
/// /dev/null, in the tool's working directory and environment. Both output streams of the child are
/// relayed to standard output as whole lines while it runs. Returns true only when the child
/// started and exited with status 0; every failure is logged. A standard output that fails is
/// logged and does not change the result: that follows the child.
///
/// While the child runs, SIGINT, SIGTERM, SIGHUP and SIGQUIT are forwarded to the child's own
/// process group instead of ending the tool. When such a signal arrived, ExecCmd relays the rest of
/// the child's output, waits for it, and then ends the run with exit status 1 (log-and-stop), so no
/// further command is started.
bool ExecCmd(const std::string& cmdName, const std::vector<std::string>& args);

}  // namespace tf_helper
