// A thread of the tool's own takes no signal, and starting it leaves the caller's mask alone.

#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

namespace platform::thread {
namespace {

sigset_t current_mask() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

TEST(ThreadWithoutSignals, BlocksEverySignalInTheThreadOnly) {
  sigset_t before = current_mask();
  ASSERT_FALSE(sigismember(&before, SIGINT));
  bool all_blocked = true;
  std::thread started = start_without_signals([&all_blocked] {
    const sigset_t mask = current_mask();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD, SIGPIPE, SIGWINCH}) {
      all_blocked = all_blocked && sigismember(&mask, signal) == 1;
    }
  });
  started.join();
  EXPECT_TRUE(all_blocked);
  const sigset_t after = current_mask();
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace
}  // namespace platform::thread
