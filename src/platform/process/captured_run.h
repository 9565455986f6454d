#pragma once
// Running a helper whose standard output is an answer to read, not output to show: it is
// captured (up to a limit), never relayed; the helper's standard error goes to the tool's.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform::process {

struct CapturedRun {
  bool started = false;
  std::string start_error;  ///< why it did not start ("fork/exec PATH: ERRNO", "pipe2: ERRNO", ...)
  std::string output;       ///< what it wrote to standard output, at most the limit
  std::string wait_error;   ///< "exit status N" or "signal: NAME"; empty for exit status 0
  bool timed_out = false;   ///< it ran past the time limit and was killed
  bool too_large = false;   ///< its output passed the limit and it was killed
  int interrupt = 0;        ///< the first interrupt received while it ran, or 0
};

/// Runs `path` with argument zero `argv0` and `args`, in the tool's environment and working
/// directory, standard input on /dev/null, in a process group of its own. Its standard output is
/// read into the result until it ends; its standard error is the tool's. The whole group is
/// killed when it runs longer than `time_limit` or writes more than `output_limit` bytes.
/// Interrupts meanwhile go to its group (see InterruptForwarding) and are reported.
CapturedRun run_captured(const std::string& path, const std::string& argv0,
                         const std::vector<std::string>& args, std::size_t output_limit,
                         std::chrono::milliseconds time_limit);

/// run_captured for a thread of the tool's own while the main thread may be running a child of
/// its own: the signal policy is left to the main thread (interrupts reach the helper only as its
/// own group's), the helper starts with every signal at its default, in `environment` (one
/// NAME=VALUE each), and `interrupt` stays 0.
CapturedRun run_captured_in_background(const std::string& path, const std::string& argv0,
                                       const std::vector<std::string>& args,
                                       std::size_t output_limit,
                                       std::chrono::milliseconds time_limit,
                                       const std::vector<std::string>& environment);

}  // namespace platform::process
