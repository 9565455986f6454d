// Catching, forwarding and restoring the interrupt and job-control signals around one child.

#include "platform/process/signal_policy.h"

#include <pthread.h>

#include <cassert>
#include <cerrno>
#include <ctime>

#include "platform/text.h"

namespace platform::process {

namespace {

// Written by the handlers, which run only inside poll() on the thread that polls, and read by
// that thread while the signals are blocked again.
volatile sig_atomic_t g_caught_count[kInterruptSignals.size()];
// Stays set once an interrupt is caught: forward_to_group() and take_pending() read it without
// clearing it, and the next constructor puts it back to 0.
volatile sig_atomic_t g_first_caught;
// A flag, not a count: several SIGCHLDs before the next take_child_event() show up as one.
volatile sig_atomic_t g_child_event;
volatile sig_atomic_t g_stop_request;
volatile sig_atomic_t g_continued;
bool g_active = false;

extern "C" void on_interrupt(int sig) {
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
    if (kInterruptSignals[i] == sig) g_caught_count[i] = g_caught_count[i] + 1;
  }
  if (g_first_caught == 0) g_first_caught = sig;
}

extern "C" void on_child(int) {
  g_child_event = 1;
}

extern "C" void on_job_control(int sig) {
  if (sig == SIGTSTP) g_stop_request = 1;
  if (sig == SIGCONT) g_continued = 1;
}

}  // namespace

// Being blocked, the signal is taken off the pending set without its handler running. The zero
// timeout makes sigtimedwait return at once should nothing be there after all.
bool take_if_pending(int sig) {
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, sig) != 1) return false;
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  const timespec no_wait = {0, 0};
  int taken;
  do {
    taken = ::sigtimedwait(&just_this, nullptr, &no_wait);
  } while (taken < 0 && errno == EINTR);
  return taken == sig;
}

InterruptForwarding::InterruptForwarding() {
  assert(!g_active);
  g_active = true;
  // The globals outlive an instance, so what an earlier one left is cleared before install() puts
  // any handler in place.
  for (auto& count : g_caught_count) count = 0;
  g_first_caught = 0;
  g_child_event = 0;
  g_stop_request = 0;
  g_continued = 0;
  sigemptyset(&old_mask_);
  sigemptyset(&caught_);
  sigemptyset(&poll_mask_);
  sigemptyset(&wait_set_);
  sigemptyset(&child_defaults_);
  // After a failure the object still exists with error() set; its destructor calls restore()
  // again, which then finds nothing to undo.
  if (!install()) restore();
}

bool InterruptForwarding::install() {
  sigset_t none;
  sigemptyset(&none);
  // Blocking an empty set changes nothing; the call is there to read the current mask into
  // old_mask_.
  if (int e = pthread_sigmask(SIG_BLOCK, &none, &old_mask_); e != 0) {
    return fail("pthread_sigmask", e);
  }
  mask_saved_ = true;

  for (int sig : kInterruptSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) return fail("sigaction", errno);
    // Run under nohup, for example, SIGHUP is ignored, so caught_ holds only the other three and
    // SIGHUP stays ignored in the child too.
    if (current.sa_handler == SIG_IGN || sigismember(&old_mask_, sig)) continue;
    sigaddset(&caught_, sig);
  }
  // Ctrl-Z is taken over like the interrupts unless it was ignored; SIGCONT always is.
  struct sigaction tstp;
  if (sigaction(SIGTSTP, nullptr, &tstp) != 0) return fail("sigaction", errno);
  bool catch_tstp = tstp.sa_handler != SIG_IGN && !sigismember(&old_mask_, SIGTSTP);
  sigset_t job_control;
  sigemptyset(&job_control);
  if (catch_tstp) sigaddset(&job_control, SIGTSTP);
  sigaddset(&job_control, SIGCONT);

  // SIGTTOU stays blocked throughout, so that taking the terminal back from the child's group
  // does not stop the tool.
  sigset_t blocked = caught_;
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGTSTP);
  sigaddset(&blocked, SIGCONT);
  sigaddset(&blocked, SIGTTOU);
  // Blocking comes before the handlers are installed, so that none of them can run outside ppoll.
  if (int e = pthread_sigmask(SIG_BLOCK, &blocked, nullptr); e != 0) {
    return fail("pthread_sigmask", e);
  }

  for (int sig : kInterruptSignals) {
    if (sigismember(&caught_, sig) && !replace_action(sig, on_interrupt)) return false;
  }
  if (!replace_action(SIGCHLD, on_child) || !replace_action(SIGPIPE, SIG_IGN)) return false;
  if (catch_tstp && !replace_action(SIGTSTP, on_job_control)) return false;
  if (!replace_action(SIGCONT, on_job_control)) return false;

  // Starts from the caller's mask, so signals the caller had blocked for its own reasons stay
  // blocked during ppoll as well.
  poll_mask_ = old_mask_;
  for (int sig : kInterruptSignals) {
    if (sigismember(&caught_, sig)) sigdelset(&poll_mask_, sig);
  }
  sigdelset(&poll_mask_, SIGCHLD);
  if (catch_tstp) sigdelset(&poll_mask_, SIGTSTP);
  sigdelset(&poll_mask_, SIGCONT);
  sigaddset(&poll_mask_, SIGTTOU);
  wait_set_ = caught_;
  sigaddset(&wait_set_, SIGCHLD);
  if (catch_tstp) sigaddset(&wait_set_, SIGTSTP);
  sigaddset(&wait_set_, SIGCONT);

  // SIGPIPE is included because an ignored signal stays ignored across exec, and the child would
  // inherit the setting made above.
  child_defaults_ = caught_;
  sigaddset(&child_defaults_, SIGCHLD);
  sigaddset(&child_defaults_, SIGPIPE);
  if (catch_tstp) sigaddset(&child_defaults_, SIGTSTP);
  sigaddset(&child_defaults_, SIGCONT);
  return true;
}

bool InterruptForwarding::fail(const char* call, int err) {
  error_ = std::string(call) + ": " + platform::text::errno_text(err);
  return false;
}

void InterruptForwarding::restore() {
  // Putting back what install() saved cannot fail for want of valid arguments; there is nothing
  // left to do if it failed all the same.
  while (saved_count_ > 0) {
    // Actions go back before the mask. An interrupt still pending is delivered when the mask is
    // lifted and so meets its previous action; callers who want it recorded instead must call
    // take_pending() first.
    const SavedAction& saved = saved_[--saved_count_];
    sigaction(saved.sig, &saved.action, nullptr);
  }
  if (mask_saved_) pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  mask_saved_ = false;
}

InterruptForwarding::~InterruptForwarding() {
  restore();
  g_active = false;
}

// install() calls this at most eight times (four interrupts, SIGCHLD, SIGPIPE, SIGTSTP, SIGCONT),
// which just fills saved_; another signal needs a larger array.
bool InterruptForwarding::replace_action(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kInterruptSignals) sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGCHLD);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  SavedAction& saved = saved_[saved_count_];
  saved.sig = sig;
  if (sigaction(sig, &action, &saved.action) != 0) return fail("sigaction", errno);
  // Counted only after sigaction succeeded, so restore() does not apply a slot that was not
  // filled.
  ++saved_count_;
  return true;
}

int InterruptForwarding::poll(pollfd* fds, nfds_t count, const timespec* limit) {
  // ppoll swaps the mask and starts waiting in one step; a signal that came just before is still
  // pending and ends the wait with EINTR.
  return ::ppoll(fds, count, limit, &poll_mask_);
}

void InterruptForwarding::wait_for_signal() {
  // sigwaitinfo consumes the signal without running its handler, so the same globals are set by
  // hand below. On an error nothing is recorded and the call simply returns.
  int sig = ::sigwaitinfo(&wait_set_, nullptr);
  if (sig == SIGCHLD) {
    g_child_event = 1;
  } else if (sig == SIGTSTP || sig == SIGCONT) {
    on_job_control(sig);
  } else if (sig > 0) {
    on_interrupt(sig);
  }
}

void InterruptForwarding::note_received(int sig) {
  if (first_signal_ == 0) first_signal_ = sig;
}

// The caught signals are blocked here, so no handler can add to a count between reading and
// zeroing it. SIGINT caught twice and SIGTERM once give counts 2, 1, 0, 0 and three kills, in
// array order rather than order of arrival.
bool InterruptForwarding::forward_to_group(pid_t pgid) {
  if (g_first_caught != 0) note_received(g_first_caught);
  bool forwarded = false;
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
    sig_atomic_t times = g_caught_count[i];
    g_caught_count[i] = 0;
    for (; times > 0; --times) {
      // ESRCH (the whole group has gone) needs no answer: there is no one left to tell.
      ::kill(-pgid, kInterruptSignals[i]);
      forwarded = true;
    }
  }
  return forwarded;
}

bool InterruptForwarding::take_stop_request() {
  if (g_stop_request == 0) return false;
  g_stop_request = 0;
  return true;
}

bool InterruptForwarding::take_continued() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

// Counts not yet forwarded are dropped, so a later forward_to_group() does not send them. If
// nothing was caught before and both SIGTERM and SIGINT are pending, SIGINT is noted as first
// because it leads the array.
void InterruptForwarding::take_pending() {
  if (g_first_caught != 0) note_received(g_first_caught);
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) g_caught_count[i] = 0;
  for (int sig : kInterruptSignals) {
    if (sigismember(&caught_, sig) && take_if_pending(sig)) note_received(sig);
  }
}

bool InterruptForwarding::take_child_event() {
  if (g_child_event == 0) return false;
  g_child_event = 0;
  return true;
}

}  // namespace platform::process
