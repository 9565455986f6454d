// One child run: pipes, start, relay, end.

#include "platform/process/child_run.h"

#include "platform/process/path_lookup.h"
#include "platform/process/relay.h"
#include "platform/process/signal_policy.h"
#include "platform/process/spawn.h"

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
  launch.stdout_fd = out.write.get();
  launch.stderr_fd = err.write.get();
  launch.default_signals = signals.child_default_signals();
  pid_t pid;
  if (!spawn_child(launch, &pid, &report->start_error)) return false;
  out.write.reset();
  err.write.reset();
  ChildEnd end = relay_until_exit(pid, std::move(out.read), std::move(err.read), signals);
  signals.take_pending();
  report->wait_error = std::move(end.wait_error);
  report->write_errno = end.write_errno;
  report->relay_error = std::move(end.relay_error);
  report->interrupt = signals.first_signal();
  return true;
}

}  // namespace

RunReport run_relayed(const std::string& name, const std::vector<std::string>& args) {
  RunReport report;
  OutputPipe out, err;
  bool piped = make_output_pipe(&out, &report.stdout_pipe_error);
  piped = make_output_pipe(&err, &report.stderr_pipe_error) && piped;
  if (!piped) return report;

  ChildLaunch launch;
  launch.argv0 = name;
  launch.args = args;
  if (look_path(name, &launch.path, &report.start_error)) {
    report.started = start_and_relay(std::move(launch), std::move(out), std::move(err), &report);
  }
  return report;
}

}  // namespace platform::process
