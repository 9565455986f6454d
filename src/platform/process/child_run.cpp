// One child run: pipes, start, relay, end, with the terminal and job control around it.

#include "platform/process/child_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/process/path_lookup.h"
#include "platform/process/relay.h"
#include "platform/process/signal_policy.h"
#include "platform/process/spawn.h"
#include "platform/process/terminal_signals.h"

namespace platform::process {

namespace {

/// The controlling terminal, when the tool has one and is in its foreground: the child's group
/// holds the foreground while the child runs, so that a prompt of the child can be answered, and
/// the tool takes it back before it writes again.
class Terminal {
 public:
  Terminal() {
    fd_.reset(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (fd_.valid() && ::tcgetpgrp(fd_.get()) != ::getpgrp()) fd_.reset();
  }

  /// The descriptor to hand over at the start, or -1 when the tool is not in the foreground.
  int fd() const { return fd_.get(); }

  /// Gives the foreground to group `pgid` if the tool holds it.
  void give(pid_t pgid) {
    if (fd_.valid() && ::tcgetpgrp(fd_.get()) == ::getpgrp()) ::tcsetpgrp(fd_.get(), pgid);
  }

  /// Takes the foreground back from group `pgid` if it still holds it.
  void take_back(pid_t pgid) {
    if (fd_.valid() && ::tcgetpgrp(fd_.get()) == pgid) ::tcsetpgrp(fd_.get(), ::getpgrp());
  }

  bool handed_over() const { return fd_.valid(); }

 private:
  platform::UniqueFd fd_;
};

/// Job control of the run: a stop of the child by the terminal's signals, or a SIGTSTP to the
/// tool, stops both; a SIGCONT to the tool resumes both and hands the terminal over again.
class JobControl : public ChildWatch {
 public:
  JobControl(pid_t pid, Terminal& terminal) : pid_(pid), terminal_(terminal) {
    if (terminal_.handed_over()) keyboard_.start(pid);
  }

  void child_stopped(int sig) override {
    stopped_ = true;
    // A stop that only the child got (SIGSTOP from elsewhere) is left to whoever sent it.
    if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) stop_the_tool();
  }
  void child_continued() override { stopped_ = false; }

  void after_wake(InterruptForwarding& signals, bool forwarded) override {
    if (signals.take_stop_request()) {
      ::kill(-pid_, SIGTSTP);
      stop_the_tool();
    }
    if (signals.take_continued()) resume_the_child();
    // A stopped child would keep the interrupt pending and never end.
    if (forwarded && stopped_) ::kill(-pid_, SIGCONT);
  }

  int own_fd() const override { return keyboard_.fd(); }
  void own_fd_ready(InterruptForwarding& signals) override {
    if (int sig = keyboard_.take(); sig != 0) signals.note_received_elsewhere(sig);
  }

  /// Once the child has ended: takes what the terminal sent it, and the terminal back.
  void finish(InterruptForwarding& signals) {
    keyboard_.finish([&signals](int sig) { signals.note_received_elsewhere(sig); });
    terminal_.take_back(pid_);
  }

 private:
  void stop_the_tool() {
    terminal_.take_back(pid_);
    // SIGSTOP cannot be caught: the tool stops right here until a SIGCONT, whose handler then
    // resumes the child.
    ::kill(::getpid(), SIGSTOP);
  }

  void resume_the_child() {
    terminal_.give(pid_);
    ::kill(-pid_, SIGCONT);
  }

  pid_t pid_;
  Terminal& terminal_;
  TerminalSignals keyboard_;
  bool stopped_ = false;
};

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
  pid_t pid;
  if (!spawn_child(launch, &pid, &report->start_error)) return false;
  out.write.reset();
  err.write.reset();
  JobControl jobs(pid, terminal);
  ChildEnd end = relay_until_exit(pid, std::move(out.read), std::move(err.read), signals, &jobs);
  jobs.finish(signals);
  signals.take_pending();
  report->wait_error = std::move(end.wait_error);
  report->write_errno = end.write_errno;
  report->relay_error = std::move(end.relay_error);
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
