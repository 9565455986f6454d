// ExecCmd: log the command, start it, relay its output, report how it ended.

#include "tf_helper/exec.h"

#include <optional>

#include "platform/log.h"
#include "platform/text.h"
#include "tf_helper/exec_path.h"
#include "tf_helper/exec_relay.h"
#include "tf_helper/exec_signals.h"
#include "tf_helper/exec_spawn.h"
#include "tf_helper/exec_status.h"

namespace tf_helper {

namespace log = platform::log;

namespace {

std::string joined_by_blanks(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}

void log_wait_error(const std::string& cmdName, const std::string& error) {
  log::printf("Error waiting for Command: %s, Error: %s\n", {cmdName, error});
}

/// The outcome of one started child.
struct RunEnd {
  ChildEnd child;
  int interrupt = 0;  ///< the first interrupt received while it ran, or 0
};

/// Runs the child from `launch` under the interrupt policy. Empty when it could not be started
/// (*start_error then says why).
std::optional<RunEnd> run_child(ChildLaunch launch, OutputPipe out, OutputPipe err,
                                std::string* start_error) {
  InterruptForwarding signals;
  launch.stdout_fd = out.write.get();
  launch.stderr_fd = err.write.get();
  launch.default_signals = signals.child_default_signals();
  pid_t pid;
  if (!spawn_child(launch, &pid, start_error)) return std::nullopt;
  out.write.reset();
  err.write.reset();
  RunEnd end;
  end.child = relay_until_exit(pid, std::move(out.read), std::move(err.read), signals);
  signals.take_pending();
  end.interrupt = signals.first_signal();
  return end;
}

}  // namespace

bool ExecCmd(const std::string& cmdName, const std::vector<std::string>& args) {
  log::printf("[INFO] Executing command: %s %s", {cmdName, joined_by_blanks(args)});
  bool success = true;

  OutputPipe out, err;
  std::string error;
  if (!make_output_pipe(&out, &error)) {
    log::printf("Error creating StdoutPipe for Command: %s, Error: %s\n", {cmdName, error});
    success = false;
  }
  if (!make_output_pipe(&err, &error)) {
    log::printf("Error creating StderrPipe for Command: %s, Error: %s\n", {cmdName, error});
    success = false;
  }
  if (!success) {
    // Without both pipes the child is not started; the wait still reports that.
    log_wait_error(cmdName, "exec: not started");
    return false;
  }

  ChildLaunch launch;
  launch.argv0 = cmdName;
  launch.args = args;
  std::optional<RunEnd> end;
  if (look_path(cmdName, &launch.path, &error)) {
    end = run_child(std::move(launch), std::move(out), std::move(err), &error);
  }
  if (!end) {
    log::printf("Error starting Command: %s, Error: %s\n", {cmdName, error});
    log_wait_error(cmdName, "exec: not started");
    return false;
  }

  if (!end->child.wait_error.empty()) {
    log_wait_error(cmdName, end->child.wait_error);
    success = false;
  }
  if (end->child.write_errno != 0) {
    log::printf(
        "Error writing output of Command: %s, Error: %s\n",
        {cmdName, platform::text::sys_error("write", "/dev/stdout", end->child.write_errno)});
    success = false;
  }
  if (end->interrupt != 0) {
    log::printf_and_stop("[ERROR] Interrupted by signal: %s. Aborting.\n",
                         {signal_name(end->interrupt)});
  }
  return success;
}

}  // namespace tf_helper
