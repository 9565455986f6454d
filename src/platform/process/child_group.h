#pragma once
// Several children at once: jobs of commands run side by side in one process group, each
// command's output collected whole rather than relayed, so that the caller can show it in an order
// of its own.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::process {

/// One command of a job: a program (looked up on PATH unless it holds a "/") and its arguments.
struct Command {
  std::string name;
  std::vector<std::string> args;
};

/// The most of one command's output that is kept; the rest is read and counted, not kept.
inline constexpr std::size_t kCollectedOutputLimit = 1024 * 1024;

/// How one command ended.
struct CommandEnd {
  bool started = false;
  std::string start_error;  ///< why it did not start (not found, "fork/exec PATH: ERRNO", pipe2)
  std::string wait_error;   ///< how a started command failed; empty for exit status 0
  std::string output;       ///< standard output and standard error, in the order written
  std::size_t output_dropped = 0;  ///< bytes beyond kCollectedOutputLimit, read and not kept

  bool succeeded() const { return started && wait_error.empty(); }
};

/// A sequence of commands run one after another, each chosen once the one before has ended.
class Job {
 public:
  virtual ~Job() = default;
  /// The next command into *command, given how the last one ended (null before the first); false
  /// when the job has nothing more to run.
  virtual bool next(const CommandEnd* last, Command* command) = 0;
};

/// How a run of jobs ended as a whole.
struct GroupEnd {
  int interrupt = 0;  ///< the first interrupt received meanwhile, or 0
  std::string error;  ///< why the run could not go on as planned (e.g. "ppoll: ERRNO"), or empty
};

/// Runs `jobs`, at most `parallel` commands at a time, each job's commands one after another, the
/// jobs started in the order given. Every command runs with standard input on /dev/null and both
/// output streams on one pipe, in one process group shared by all (held by a small listener
/// process for the whole run), which holds the terminal's foreground while the run lasts when the
/// tool had it. An interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT) goes to the group once per signal,
/// so each running command gets it once; Ctrl-Z stops the group and the tool, SIGCONT resumes both.
/// Once an interrupt arrived or `keep_starting` says no, no further command starts; the running
/// ones are waited for, and each job still hears how its last command ended. Returns only after
/// every command started has ended.
GroupEnd run_jobs(const std::vector<Job*>& jobs, std::size_t parallel,
                  const std::function<bool()>& keep_starting);

}  // namespace platform::process
