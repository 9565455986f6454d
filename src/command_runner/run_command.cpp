// run_command: log the command, run it with its output relayed, log how it went, stop after an
// interrupt.

#include "command_runner/run_command.h"

#include "platform/log.h"
#include "platform/process/child_run.h"
#include "platform/process/exit_status.h"
#include "platform/text.h"
#include "platform/url_userinfo.h"

namespace command_runner {

namespace log = platform::log;
namespace process = platform::process;

namespace {

/// The arguments as the log shows them: a URL's user name and password (a module source's token)
/// as "***". The child gets them unchanged.
std::string joined_by_blanks(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i].find("://") == std::string::npos ? args[i]
                                                       : platform::url::without_userinfo(args[i]);
  }
  return joined;
}

void log_wait_error(const std::string& program, const std::string& error) {
  log::plain("Error waiting for Command: %s, Error: %s\n", {program, error});
}

}  // namespace

bool run_command(const std::string& program, const std::vector<std::string>& args) {
  log::info("Executing command: %s %s", {program, joined_by_blanks(args)});
  process::RunReport run = process::run_relayed(program, args);

  if (!run.stdout_pipe_error.empty()) {
    log::plain("Error creating StdoutPipe for Command: %s, Error: %s\n",
               {program, run.stdout_pipe_error});
  }
  if (!run.stderr_pipe_error.empty()) {
    log::plain("Error creating StderrPipe for Command: %s, Error: %s\n",
               {program, run.stderr_pipe_error});
  }
  if (!run.started) {
    // Without both pipes the child is not started; the wait still reports that.
    if (!run.start_error.empty()) {
      log::plain("Error starting Command: %s, Error: %s\n", {program, run.start_error});
    }
    log_wait_error(program, "exec: not started");
    return false;
  }

  bool success = true;
  if (!run.relay_error.empty()) {
    log::plain("Error relaying output of Command: %s, Error: %s\n", {program, run.relay_error});
    success = false;
  }
  if (!run.wait_error.empty()) {
    log_wait_error(program, run.wait_error);
    success = false;
  }
  // The step's result follows the child: output that could not be shown does not undo what the
  // child did.
  if (run.write_errno != 0) {
    log::plain("Error writing output of Command: %s, Error: %s\n",
               {program, platform::text::sys_error("write", "/dev/stdout", run.write_errno)});
  }
  if (run.dropped_output != 0) {
    log::plain(
        "Dropped output of Command: %s after the interrupt: %d bytes that standard output "
        "did not take\n",
        {program, static_cast<std::int64_t>(run.dropped_output)});
  }
  if (run.interrupt != 0) {
    log::fatal("Interrupted by signal: %s. Aborting.\n", {process::signal_name(run.interrupt)});
  }
  return success;
}

}  // namespace command_runner
