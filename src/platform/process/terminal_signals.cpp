// The listener in the child's process group.

#include "platform/process/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform::process {

namespace {

/// The signals a terminal sends its foreground group that end a run.
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGHUP};
/// Sent by the tool to end the listener. Its number is above those of kTerminalSignals, so that
/// sigwaitinfo takes every one of them already pending first.
constexpr int kFinish = SIGUSR1;
/// How long a listener told to end may take to tell what it still has.
constexpr timespec kFinishWait = {1, 0};

[[noreturn]] void listen(pid_t parent, pid_t pgid, int report_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  ::setpgid(0, pgid);
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
  sigset_t wanted;
  sigemptyset(&wanted);
  for (int sig : kTerminalSignals) sigaddset(&wanted, sig);
  sigaddset(&wanted, kFinish);
  for (;;) {
    siginfo_t info;
    int sig = ::sigwaitinfo(&wanted, &info);
    if (sig == kFinish) ::_exit(0);
    if (sig < 0 || info.si_code != SI_KERNEL) continue;
    unsigned char byte = static_cast<unsigned char>(sig);
    if (::write(report_fd, &byte, 1) != 1 && errno != EINTR) ::_exit(0);
  }
}

}  // namespace

bool TerminalSignals::start(pid_t pgid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  platform::UniqueFd read_end(fds[0]), write_end(fds[1]);
  if (write_end.get() < 3 || read_end.get() < 3) return false;
  const pid_t parent = ::getpid();
  // Every signal stays blocked in the listener: it only ever takes them with sigwaitinfo.
  sigset_t all, old;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, &old) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) listen(parent, pgid, write_end.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return false;
  pid_ = pid;
  // Done here as well, so that the listener is in the group before anything relies on it.
  ::setpgid(pid, pgid == 0 ? pid : pgid);
  read_ = std::move(read_end);
  ::fcntl(read_.get(), F_SETFL, O_NONBLOCK);
  return true;
}

int TerminalSignals::take() {
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = ::read(read_.get(), &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 ? byte : 0;
}

void TerminalSignals::stop_listener() {
  ::kill(pid_, kFinish);
  // A listener stopped along with the child's group would keep the finish pending for ever.
  ::kill(pid_, SIGCONT);
  ::clock_gettime(CLOCK_MONOTONIC, &finish_by_);
  finish_by_.tv_sec += kFinishWait.tv_sec;
}

int TerminalSignals::take_waiting(InterruptForwarding& signals) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = ::read(read_.get(), &byte, 1);
    if (got == 1) return byte;
    if (got == 0) {
      ended_ = true;  // what it had to tell is told
      return 0;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{finish_by_.tv_sec - now.tv_sec, finish_by_.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return 0;
    pollfd p{read_.get(), POLLIN, 0};
    signals.poll(&p, 1, &left);
  }
}

void TerminalSignals::reap() {
  // SIGKILL ends a listener that is stopped or did not end in time; one that ended is unharmed.
  if (!ended_) ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ended_ = false;
  read_.reset();
}

TerminalSignals::~TerminalSignals() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reap();
}

}  // namespace platform::process
