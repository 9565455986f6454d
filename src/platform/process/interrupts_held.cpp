#include "platform/process/interrupts_held.h"

#include <pthread.h>

#include "platform/process/signal_policy.h"

namespace platform::process {

InterruptsHeld::InterruptsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kInterruptSignals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old_);
}

InterruptsHeld::~InterruptsHeld() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

int InterruptsHeld::take() {
  for (int sig : kInterruptSignals) {
    if (sigismember(&old_, sig) != 1 && take_if_pending(sig)) return sig;
  }
  return 0;
}

}  // namespace platform::process
