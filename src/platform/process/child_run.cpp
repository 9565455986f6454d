// One child run: pipes, start, relay, end, with the terminal and job control around it.

#include "platform/process/child_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <new>

#include "platform/process/job_control.h"
#include "platform/process/path_lookup.h"
#include "platform/process/relay.h"
#include "platform/process/signal_policy.h"
#include "platform/process/spawn.h"
#include "platform/process/terminal_signals.h"

namespace platform::process {

namespace {

/// Starts the child from `launch` and relays its output under the interrupt policy. False when it
/// could not be started (report->start_error then says why).
bool start_and_relay(ChildLaunch launch, OutputPipe out, OutputPipe err, RunReport* report) {
  InterruptForwarding signals;
  if (!signals.error().empty()) {
    report->start_error = signals.error();
    return false;
  }
  Terminal terminal;
  launch.stdout_fd = out.write.get();
  launch.stderr_fd = err.write.get();
  launch.default_signals = signals.child_default_signals();
  launch.terminal_fd = terminal.fd();
  const Result<pid_t> spawned = spawn_child(launch);
  if (!spawned) {
    report->start_error = spawned.error().text;
    return false;
  }
  const pid_t pid = *spawned;
  out.write.reset();
  err.write.reset();
  TerminalSignals keyboard;
  if (terminal.handed_over()) keyboard.start(pid);
  JobControl jobs(pid, terminal, keyboard);
  ChildEnd end = relay_until_exit(pid, std::move(out.read), std::move(err.read), signals, &jobs);
  jobs.finish(signals);
  signals.take_pending();
  report->wait_error = std::move(end.wait_error);
  report->write_errno = end.write_errno;
  report->relay_error = std::move(end.relay_error);
  report->dropped_output = end.dropped_after_interrupt;
  report->interrupt = signals.first_signal();
  // Should the terminal's signals have gone unheard (no listener), a child that died of one tells
  // of it.
  if (report->interrupt == 0 && terminal.handed_over() && WIFSIGNALED(end.status) &&
      (WTERMSIG(end.status) == SIGINT || WTERMSIG(end.status) == SIGQUIT)) {
    report->interrupt = WTERMSIG(end.status);
  }
  if (end.out_of_memory) throw std::bad_alloc();
  return true;
}

}  // namespace

RunReport run_relayed(const std::string& name, const std::vector<std::string>& args) {
  RunReport report;
  Result<OutputPipe> out = make_output_pipe();
  Result<OutputPipe> err = make_output_pipe();
  if (!out) report.stdout_pipe_error = out.error().text;
  if (!err) report.stderr_pipe_error = err.error().text;
  if (!out || !err) return report;

  ChildLaunch launch;
  launch.argv0 = name;
  launch.args = args;
  Result<std::string> found = look_path(name);
  if (!found) {
    report.start_error = found.error().text;
    return report;
  }
  launch.path = std::move(*found);
  report.started = start_and_relay(std::move(launch), std::move(*out), std::move(*err), &report);
  return report;
}

}  // namespace platform::process
