#include "platform/process/captured_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process/exit_status.h"
#include "platform/process/signal_policy.h"
#include "platform/process/spawn.h"

namespace platform::process {
namespace {

using Steady = std::chrono::steady_clock;

timespec until(Steady::time_point deadline) {
  const auto left = std::max(Steady::duration::zero(), deadline - Steady::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

/// Reads what the pipe holds now. Returns false at end of file or on a read error.
bool drain(int fd, std::string* output, std::size_t limit, bool* too_large) {
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      if (output->size() + static_cast<std::size_t>(got) > limit) {
        *too_large = true;
        return false;
      }
      output->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

CapturedRun run_captured(const std::string& path, const std::string& argv0,
                         const std::vector<std::string>& args, std::size_t output_limit,
                         std::chrono::milliseconds time_limit) {
  CapturedRun run;
  InterruptForwarding signals;
  if (!signals.error().empty()) {
    run.start_error = signals.error();
    return run;
  }
  Result<OutputPipe> piped = make_output_pipe();
  if (!piped) {
    run.start_error = std::move(piped.error().text);
    return run;
  }
  OutputPipe out = std::move(*piped);
  ChildLaunch launch;
  launch.path = path;
  launch.argv0 = argv0;
  launch.args = args;
  launch.stdout_fd = out.write.get();
  launch.stderr_fd = STDERR_FILENO;
  launch.default_signals = signals.child_default_signals();
  const Result<pid_t> spawned = spawn_child(launch);
  if (!spawned) {
    run.start_error = spawned.error().text;
    return run;
  }
  const pid_t pid = *spawned;
  run.started = true;
  out.write.reset();

  const Steady::time_point deadline = Steady::now() + time_limit;
  bool open = true;
  bool exited = false;
  int status = 0;
  while (!exited) {
    signals.forward_to_group(pid);
    if (signals.take_child_event() || !open) {
      pid_t done;
      do {
        done = ::waitpid(pid, &status, WNOHANG);
      } while (done < 0 && errno == EINTR);
      if (done == pid) {
        exited = true;
        break;
      }
    }
    if (Steady::now() >= deadline) run.timed_out = true;
    if (run.timed_out || run.too_large) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
      break;
    }
    pollfd fds[1] = {{out.read.get(), POLLIN, 0}};
    const timespec limit = until(deadline);
    const int ready = signals.poll(fds, open ? 1 : 0, &limit);
    if (ready > 0 && open) open = drain(out.read.get(), &run.output, output_limit, &run.too_large);
  }
  if (open && !run.timed_out && !run.too_large) {
    drain(out.read.get(), &run.output, output_limit, &run.too_large);
  }
  signals.take_pending();
  run.interrupt = signals.first_signal();
  if (!run.timed_out && !run.too_large) run.wait_error = wait_status_error(status);
  return run;
}

}  // namespace platform::process
