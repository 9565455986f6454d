#pragma once
// One child run from start to end: its pipes, the start, the relay of its output under the
// interrupt policy, and how it ended. What it found is reported, never logged.

#include <cstddef>
#include <string>
#include <vector>

namespace platform::process {

/// What happened to one run, step by step. A step that was not reached leaves its field empty.
struct RunReport {
  std::string stdout_pipe_error;  ///< "pipe2: ERRNO" when the output pipe could not be made
  std::string stderr_pipe_error;  ///< the same for the error pipe
  bool started = false;           ///< false when a pipe failed or the start did
  std::string start_error;        ///< why the start failed (not found, "fork/exec PATH: ERRNO", the
                                  ///< signal policy's "sigaction: ERRNO")
  std::string wait_error;         ///< how a started child failed; empty for exit status 0
  int write_errno = 0;            ///< the first failure to write to standard output, or 0
  std::string relay_error;        ///< why relaying ended before the child did, e.g. "ppoll: ERRNO"
  int interrupt = 0;              ///< the first interrupt received while the child ran, or 0
  std::size_t dropped_output = 0;  ///< bytes dropped after the interrupt, the reader not reading
};

/// Runs `name` (looked up on PATH unless it holds a "/") with argument zero `name` and then
/// `args`, standard input on /dev/null, in the tool's working directory and environment, and
/// relays both of its output streams to standard output as whole lines until it has ended. When a
/// pipe cannot be made nothing is started. Interrupts arriving meanwhile go to the child's process
/// group (see InterruptForwarding) and are reported, never acted on here. When the tool is in the
/// foreground of its terminal, the child's group holds the foreground while the child runs (and a
/// child that then dies of SIGINT or SIGQUIT counts as interrupted); Ctrl-Z stops the child and
/// the tool, SIGCONT resumes both. Memory running out is thrown as std::bad_alloc once the child
/// has ended.
RunReport run_relayed(const std::string& name, const std::vector<std::string>& args);

}  // namespace platform::process
