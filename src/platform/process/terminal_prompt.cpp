#include "platform/process/terminal_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process/signal_policy.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace platform::process {
namespace {

constexpr std::size_t kLongestAnswer = 1024;
constexpr const char* kTerminal = "/dev/tty";

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Echo { off, on };

/// Line input (and echo off when asked) for as long as it lives; the previous settings come back
/// in the destructor.
class LineMode {
 public:
  LineMode(int fd, Echo echo) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    if (echo == Echo::off) quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~LineMode() { restore(); }
  /// The previous settings back now (the destructor then leaves them).
  void restore() const {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  LineMode(const LineMode&) = delete;
  LineMode& operator=(const LineMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

/// Stops the tool as a foreground job stops at Ctrl-Z, with the terminal as it was; returns once a
/// SIGCONT has resumed it. SIGSTOP, since the caught SIGTSTP is blocked here, cannot be caught.
void stop_like_a_job(int tty, InterruptForwarding& policy) {
  write_all(tty, "\n");  // the shell's "Stopped" line then starts a line of its own
  ::kill(::getpid(), SIGSTOP);
  policy.take_continued();
}

/// A job resumed in the background (bg) stops again before it touches the terminal, as a
/// background read would: only the foreground may be asked.
void wait_for_the_foreground(int tty, InterruptForwarding& policy) {
  for (;;) {
    const pid_t foreground = ::tcgetpgrp(tty);
    if (foreground < 0 || foreground == ::getpgrp()) return;
    ::kill(::getpid(), SIGSTOP);
    policy.take_continued();
  }
}

PromptOutcome read_line(std::string_view prompt, Echo echo, std::string* answer) {
  answer->clear();
  const UniqueFd tty(::open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return {PromptEnd::no_terminal, 0, {}};

  InterruptForwarding policy;  // interrupts arrive only inside its poll()
  if (!policy.error().empty()) return {PromptEnd::failed, 0, policy.error()};
  PromptOutcome outcome;
  PromptEnd& end = outcome.end;
  bool stopped = true;
  while (stopped) {
    stopped = false;
    wait_for_the_foreground(tty.get(), policy);
    // The line mode is set (echo off for a secret, and what was typed before the question dropped)
    // before the question is shown, so that an answer typed as soon as it shows is not lost.
    const LineMode mode(tty.get(), echo);
    if (!write_all(tty.get(), prompt)) {
      return {PromptEnd::failed, 0, text::sys_error("write", kTerminal, errno)};
    }
    answer->clear();
    bool line_ended = false;
    while (!line_ended) {
      pollfd readable{.fd = tty.get(), .events = POLLIN, .revents = 0};
      if (policy.poll(&readable, 1) < 0) {
        if (errno != EINTR) {
          outcome.error = text::sys_error("poll", kTerminal, errno);
          end = PromptEnd::failed;
          break;
        }
        policy.take_pending();  // what the handler caught becomes first_signal()
        if (policy.first_signal() != 0) {
          outcome.signal = policy.first_signal();
          end = PromptEnd::interrupted;
          break;
        }
        if (policy.take_stop_request()) {  // Ctrl-Z: stop, and ask again once resumed
          stopped = true;
          break;
        }
        continue;  // SIGCHLD, SIGCONT: keep waiting
      }
      char buffer[256];
      const ssize_t n = ::read(tty.get(), buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        outcome.error = text::sys_error("read", kTerminal, errno);
        end = PromptEnd::failed;
        break;
      }
      if (n == 0) {
        end = PromptEnd::end_of_input;
        break;
      }
      std::string_view piece(buffer, static_cast<std::size_t>(n));
      if (const std::size_t stop = piece.find('\n'); stop != std::string_view::npos) {
        piece = piece.substr(0, stop);
        line_ended = true;
      }
      const std::size_t room = kLongestAnswer - std::min(kLongestAnswer, answer->size());
      answer->append(piece.substr(0, std::min(room, piece.size())));
      ::explicit_bzero(buffer, sizeof buffer);
    }
    if (stopped) {
      ::explicit_bzero(answer->data(), answer->size());
      mode.restore();  // the terminal as it was while the tool is stopped
      stop_like_a_job(tty.get(), policy);
    }
  }
  // The Enter the operator typed was not echoed; nor was one after an end of input or interrupt.
  if (echo == Echo::off || end != PromptEnd::answered) write_all(tty.get(), "\n");
  if (end != PromptEnd::answered) {
    ::explicit_bzero(answer->data(), answer->size());
    answer->clear();
  }
  if (!answer->empty() && answer->back() == '\r') answer->pop_back();
  return outcome;
}

}  // namespace

PromptOutcome read_secret_line(std::string_view prompt, std::string* answer) {
  return read_line(prompt, Echo::off, answer);
}

PromptOutcome read_terminal_line(std::string_view prompt, std::string* answer) {
  return read_line(prompt, Echo::on, answer);
}

}  // namespace platform::process
