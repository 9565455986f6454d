#pragma once
// Starting a child: its output pipes and the spawn itself.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform::process {

/// A pipe for one output stream of a child. The tool keeps `read` (close-on-exec, non-blocking);
/// `write` goes to the child and is closed in the tool once the child has started.
struct OutputPipe {
  platform::UniqueFd read;
  platform::UniqueFd write;
};

/// Creates an output pipe whose two descriptors are both above the standard three, so that
/// neither can stand in for a standard stream that the tool lacks. Fails with "pipe2: ERRNO".
Result<OutputPipe> make_output_pipe();

/// What a child is started with.
struct ChildLaunch {
  std::string path;               ///< the program file (found on PATH, or the name as given)
  std::string argv0;              ///< argument zero: the name as the caller passed it
  std::vector<std::string> args;  ///< the further arguments, one for one
  int stdout_fd = -1;             ///< becomes the child's standard output
  int stderr_fd = -1;             ///< becomes the child's standard error
  sigset_t default_signals;       ///< reset to their default action in the child
  int terminal_fd = -1;           ///< when set, the child's group takes this terminal's foreground
  pid_t process_group = 0;        ///< the group the child joins; 0: a group of its own
  /// The child's environment, one NAME=VALUE each; null: the tool's own.
  const std::vector<std::string>* environment = nullptr;
};

/// Starts the child with the tool's environment and working directory, standard input on
/// /dev/null, in a process group of its own or the one `launch` names (so that signals can be sent
/// to it and its own children together), with an empty signal mask, SIGTERM as its parent-death
/// signal and no descriptor of the tool's beyond the three standard ones. Returns once the child
/// has exec'ed, with the child's pid. Fails with "fork/exec PATH: ERRNO".
Result<pid_t> spawn_child(const ChildLaunch& launch);

/// A child forked by start_child whose exec is not yet known to have happened.
struct StartedChild {
  pid_t pid = -1;
  platform::UniqueFd report;  ///< readable once the child has exec'ed (end of file) or failed
};

/// spawn_child without the wait for the exec, so that several children can start at once: the
/// caller reads `report` with exec_report() once it is readable (a child that failed exits with
/// status 127 and must still be waited for). Fails with "fork/exec PATH: ERRNO" when the fork
/// itself failed.
Result<StartedChild> start_child(const ChildLaunch& launch);

/// Reads a started child's report: 0 once it has exec'ed, else the errno of its failure.
int exec_report(int fd);

/// The text of an exec failure of `launch`: "fork/exec PATH: ERRNO".
std::string exec_error(const ChildLaunch& launch, int err);

}  // namespace platform::process
