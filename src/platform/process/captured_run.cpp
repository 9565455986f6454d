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
  // A deadline already past gives zero, since ppoll rejects a negative time; 1.5 s left becomes 1
  // s and 500000000 ns.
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
      // The piece that would cross the limit is dropped whole: with limit 10 and 8 bytes held,
      // reading 3 more keeps 8.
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

/// How often a helper run without the signal policy is looked at when its output pipe stays open
/// (a grandchild may hold it after the helper ended): no SIGCHLD wakes the wait then.
constexpr std::chrono::milliseconds kBackgroundTick{100};

/// The run of both forms: with `signals` the policy forwards interrupts and SIGCHLD wakes the
/// wait; without, plain polls with a short tick.
CapturedRun capture(InterruptForwarding* signals, const std::string& path, const std::string& argv0,
                    const std::vector<std::string>& args, std::size_t output_limit,
                    std::chrono::milliseconds time_limit,
                    const std::vector<std::string>* environment) {
  CapturedRun run;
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
  if (signals != nullptr) {
    launch.default_signals = signals->child_default_signals();
  } else {
    sigfillset(&launch.default_signals);
  }
  launch.environment = environment;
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
    if (signals != nullptr) signals->forward_to_group(pid);
    if (signals == nullptr || signals->take_child_event() || !open) {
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
    timespec limit = until(deadline);
    int ready;
    if (signals != nullptr) {
      ready = signals->poll(fds, open ? 1 : 0, &limit);
    } else {
      limit = until(std::min(deadline, Steady::now() + kBackgroundTick));
      ready = ::ppoll(fds, open ? 1 : 0, &limit, nullptr);
    }
    if (ready > 0 && open) open = drain(out.read.get(), &run.output, output_limit, &run.too_large);
  }
  if (open && !run.timed_out && !run.too_large) {
    drain(out.read.get(), &run.output, output_limit, &run.too_large);
  }
  if (signals != nullptr) {
    signals->take_pending();
    run.interrupt = signals->first_signal();
  }
  if (!run.timed_out && !run.too_large) run.wait_error = wait_status_error(status);
  return run;
}

}  // namespace

CapturedRun run_captured(const std::string& path, const std::string& argv0,
                         const std::vector<std::string>& args, std::size_t output_limit,
                         std::chrono::milliseconds time_limit) {
  InterruptForwarding signals;
  if (!signals.error().empty()) {
    CapturedRun run;
    run.start_error = signals.error();
    return run;
  }
  return capture(&signals, path, argv0, args, output_limit, time_limit, nullptr);
}

CapturedRun run_captured_in_background(const std::string& path, const std::string& argv0,
                                       const std::vector<std::string>& args,
                                       std::size_t output_limit,
                                       std::chrono::milliseconds time_limit,
                                       const std::vector<std::string>& environment) {
  return capture(nullptr, path, argv0, args, output_limit, time_limit, &environment);
}

}  // namespace platform::process
