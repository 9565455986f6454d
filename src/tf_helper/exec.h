#pragma once
// The one place where the tool starts another program: ExecCmd runs it with its output relayed
// line by line to standard output and reports whether it succeeded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tf_helper {

/// Runs `cmdName` (looked up on PATH unless it holds a "/") with `args`, standard input on
/// /dev/null, in the tool's working directory and environment. Both output streams of the child are
/// relayed to standard output as whole lines while it runs. Returns true only when the child
/// started and exited with status 0; every failure is logged.
///
/// While the child runs, SIGINT, SIGTERM, SIGHUP and SIGQUIT are forwarded to the child's own
/// process group instead of ending the tool. When such a signal arrived, ExecCmd relays the rest of
/// the child's output, waits for it, and then ends the run with exit status 1 (log-and-stop), so no
/// further command is started.
bool ExecCmd(const std::string& cmdName, const std::vector<std::string>& args);

/// Splits relayed output into lines: "\n" ends a line, one "\r" right before it is dropped, and
/// each finished line is appended to the output with "\n". Holds the unfinished tail between reads.
class LineSplitter {
 public:
  /// Appends every line that `chunk` completes to *out (each ended by "\n").
  void feed(std::string_view chunk, std::string* out);
  /// At end of stream: appends the unterminated final line, if any, with "\n" added.
  void finish(std::string* out);

 private:
  std::string pending_;
};

}  // namespace tf_helper
