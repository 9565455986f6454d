#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

namespace platform::thread {

std::thread start_without_signals(std::function<void()> body) {
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The new thread inherits the blocked mask; the caller's own mask is restored at once, also
  // when the thread cannot be started.
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(body));
}

}  // namespace platform::thread
