// The terminal's foreground and job control around the children of a run.

#include "platform/process/job_control.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace platform::process {

Terminal::Terminal() {
  fd_.reset(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd_.valid() && ::tcgetpgrp(fd_.get()) != ::getpgrp()) fd_.reset();
}

void Terminal::give(pid_t pgid) {
  if (fd_.valid() && ::tcgetpgrp(fd_.get()) == ::getpgrp()) ::tcsetpgrp(fd_.get(), pgid);
}

void Terminal::take_back(pid_t pgid) {
  if (fd_.valid() && ::tcgetpgrp(fd_.get()) == pgid) ::tcsetpgrp(fd_.get(), ::getpgrp());
}

void JobControl::child_stopped(int sig) {
  stopped_ = true;
  // A stop that only the child got (SIGSTOP from elsewhere) is left to whoever sent it.
  if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) stop_the_tool();
}

void JobControl::after_wake(InterruptForwarding& signals, bool forwarded) {
  if (signals.take_stop_request()) {
    ::kill(-pgid_, SIGTSTP);
    stop_the_tool();
  }
  if (signals.take_continued()) resume_the_group();
  // A stopped child would keep the interrupt pending and never end.
  if (forwarded && stopped_) ::kill(-pgid_, SIGCONT);
}

void JobControl::own_fd_ready(InterruptForwarding& signals) {
  if (int sig = keyboard_.take(); sig != 0) signals.note_received_elsewhere(sig);
}

void JobControl::finish(InterruptForwarding& signals) {
  keyboard_.finish(signals, [&signals](int sig) { signals.note_received_elsewhere(sig); });
  terminal_.take_back(pgid_);
}

void JobControl::stop_the_tool() {
  terminal_.take_back(pgid_);
  // SIGSTOP cannot be caught: the tool stops right here until a SIGCONT, whose handler then
  // resumes the group.
  ::kill(::getpid(), SIGSTOP);
}

void JobControl::resume_the_group() {
  terminal_.give(pgid_);
  ::kill(-pgid_, SIGCONT);
}

}  // namespace platform::process
