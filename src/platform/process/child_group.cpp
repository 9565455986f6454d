// Jobs of commands run side by side in one process group, their output collected per command.

#include "platform/process/child_group.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/process/exit_status.h"
#include "platform/process/job_control.h"
#include "platform/process/path_lookup.h"
#include "platform/process/signal_policy.h"
#include "platform/process/spawn.h"
#include "platform/process/terminal_signals.h"
#include "platform/text.h"

namespace platform::process {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

/// One command that is running or has just ended.
struct Running {
  Job* job = nullptr;
  pid_t pid = -1;
  platform::UniqueFd output;
  platform::UniqueFd report;  ///< the exec report, until it has been read
  std::string path;           ///< the program file, for the text of an exec failure
  bool ended = false;
  int status = 0;
  CommandEnd end;
};

/// Reads what `run`'s pipe holds now; at its end (or a read error) closes it.
void read_output(Running& run, char* buffer) {
  for (;;) {
    ssize_t got = ::read(run.output.get(), buffer, kReadSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      run.output.reset();
      return;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    const std::size_t kept = std::min(size, kCollectedOutputLimit - run.end.output.size());
    run.end.output.append(buffer, kept);
    run.end.output_dropped += size - kept;
  }
}

class GroupRun {
 public:
  GroupRun(std::size_t parallel, const std::function<bool()>& keep_starting)
      : parallel_(parallel == 0 ? 1 : parallel), keep_starting_(keep_starting) {}

  GroupEnd run(const std::vector<Job*>& jobs) {
    GroupEnd result;
    if (!signals_.error().empty()) {
      result.error = signals_.error();
      return result;
    }
    if (!keyboard_.start_group()) {
      result.error = "fork: " + platform::text::errno_text(errno);
      return result;
    }
    pgid_ = keyboard_.pid();
    terminal_.give(pgid_);
    JobControl jobs_control(pgid_, terminal_, keyboard_);
    control_ = &jobs_control;

    std::size_t next_job = 0;
    for (;;) {
      // Fresh jobs take the free slots in their order.
      while (running_.size() < parallel_ && next_job < jobs.size() && may_start()) {
        Job* job = jobs[next_job++];
        Command command;
        if (job->next(nullptr, &command)) start(job, command);
      }
      if (running_.empty()) break;
      if (!wait_and_collect(&result)) break;
    }
    jobs_control.finish(signals_);
    signals_.take_pending();
    result.interrupt = signals_.first_signal();
    if (result.interrupt == 0) result.interrupt = terminal_interrupt_;
    return result;
  }

 private:
  bool may_start() const { return !broken_ && signals_.first_signal() == 0 && keep_starting_(); }

  /// Starts `command` for `job`; a command that cannot start ends at once.
  void start(Job* job, Command command) {
    for (;;) {
      auto run = std::make_unique<Running>();
      run->job = job;
      if (launch(command, run.get())) {
        running_.push_back(std::move(run));
        return;
      }
      // It never started: the job hears so and may go on.
      if (!job->next(&run->end, &command) || !may_start()) return;
    }
  }

  /// Notes why `run` could not start; false, for launch() to return.
  static bool failed(const Error& why, Running* run) {
    run->end.start_error = why.text;
    return false;
  }

  bool launch(const Command& command, Running* run) {
    Result<OutputPipe> piped = make_output_pipe();
    if (!piped) return failed(piped.error(), run);
    OutputPipe pipe = std::move(*piped);
    ChildLaunch launch;
    launch.argv0 = command.name;
    launch.args = command.args;
    Result<std::string> found = look_path(command.name);
    if (!found) return failed(found.error(), run);
    launch.path = std::move(*found);
    launch.stdout_fd = pipe.write.get();
    launch.stderr_fd = pipe.write.get();
    launch.default_signals = signals_.child_default_signals();
    launch.process_group = pgid_;
    // The exec is heard of later (take_report), so that the next command starts meanwhile.
    Result<StartedChild> started = start_child(launch);
    if (!started) return failed(started.error(), run);
    run->pid = started->pid;
    run->report = std::move(started->report);
    run->path = launch.path;
    run->end.started = true;
    run->output = std::move(pipe.read);
    return true;
  }

  /// Reads `run`'s exec report (readable, or the child has ended): a failed exec is a failed start.
  static void take_report(Running& run) {
    if (!run.report.valid()) return;
    if (int e = exec_report(run.report.get()); e != 0) {
      run.end.started = false;
      run.end.start_error = "fork/exec " + run.path + ": " + platform::text::errno_text(e);
    }
    run.report.reset();
  }

  /// Waits for output, a signal or a child's end, and hands every ended command to its job.
  /// False when waiting failed beyond repair (everything started has been waited for then).
  bool wait_and_collect(GroupEnd* result) {
    std::vector<pollfd> fds;
    for (const auto& run : running_) {
      if (!run->ended && run->output.valid()) fds.push_back(pollfd{run->output.get(), POLLIN, 0});
    }
    const std::size_t reports_at = fds.size();
    for (const auto& run : running_) {
      if (run->report.valid()) fds.push_back(pollfd{run->report.get(), POLLIN, 0});
    }
    const bool own = control_->own_fd() >= 0;
    if (own) fds.push_back(pollfd{control_->own_fd(), POLLIN, 0});
    int ready = signals_.poll(fds.data(), fds.size());
    if (ready < 0 && errno != EINTR) {
      result->error = "ppoll: " + platform::text::errno_text(errno);
      wait_for_all();
      return false;
    }
    control_->after_wake(signals_, signals_.forward_to_group(pgid_));
    if (own && ready > 0 && fds.back().revents != 0) control_->own_fd_ready(signals_);
    for (std::size_t i = reports_at; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      for (const auto& run : running_) {
        if (run->report.get() == fds[i].fd) take_report(*run);
      }
    }
    for (const auto& run : running_) {
      if (run->output.valid()) read_output(*run, buffer_.get());
    }
    if (signals_.take_child_event()) reap_ended();
    hand_over_ended();
    return true;
  }

  void reap_ended() {
    for (const auto& run : running_) {
      while (!run->ended) {
        int status = 0;
        pid_t got = ::waitpid(run->pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got != run->pid) {
          run->end.wait_error = "waitpid: " + platform::text::errno_text(errno);
          run->ended = true;
        } else if (WIFSTOPPED(status)) {
          control_->child_stopped(WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
          control_->child_continued();
        } else {
          run->ended = true;
          run->status = status;
          run->end.wait_error = wait_status_error(status);
        }
      }
    }
  }

  /// Ended commands: what they left in their pipe is taken (a descendant that still holds it is
  /// not waited for), and their jobs choose what comes next.
  void hand_over_ended() {
    for (std::size_t i = 0; i < running_.size();) {
      Running& run = *running_[i];
      if (!run.ended) {
        ++i;
        continue;
      }
      take_report(run);
      if (run.output.valid()) read_output(run, buffer_.get());
      run.output.reset();
      if (!run.end.started) run.end.wait_error.clear();
      note_terminal_interrupt(run.status);
      std::unique_ptr<Running> done = std::move(running_[i]);
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      Command command;
      if (done->job->next(&done->end, &command) && may_start()) start(done->job, command);
    }
  }

  /// Should the terminal's signals have gone unheard (no listener), a child that died of one tells
  /// of it.
  void note_terminal_interrupt(int status) {
    if (terminal_interrupt_ == 0 && terminal_.handed_over() && WIFSIGNALED(status) &&
        (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT)) {
      terminal_interrupt_ = WTERMSIG(status);
    }
  }

  /// What is left once watching failed: nothing more starts or is read, and every running command
  /// is still waited for, its interrupts forwarded.
  void wait_for_all() {
    broken_ = true;
    for (const auto& run : running_) run->output.reset();
    for (;;) {
      reap_ended();
      bool all_ended = true;
      for (const auto& run : running_) all_ended = all_ended && run->ended;
      if (all_ended) break;
      signals_.wait_for_signal();
      control_->after_wake(signals_, signals_.forward_to_group(pgid_));
    }
    hand_over_ended();
  }

  std::size_t parallel_;
  const std::function<bool()>& keep_starting_;
  InterruptForwarding signals_;
  TerminalSignals keyboard_;
  Terminal terminal_;
  JobControl* control_ = nullptr;
  pid_t pgid_ = -1;
  int terminal_interrupt_ = 0;
  bool broken_ = false;
  std::vector<std::unique_ptr<Running>> running_;
  std::unique_ptr<char[]> buffer_{new char[kReadSize]};
};

}  // namespace

GroupEnd run_jobs(const std::vector<Job*>& jobs, std::size_t parallel,
                  const std::function<bool()>& keep_starting) {
  GroupRun group(parallel, keep_starting);
  return group.run(jobs);
}

}  // namespace platform::process
