// Interrupts held back while the tool changes files, and heard of afterwards.

#include "platform/process/interrupts_held.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "platform/process/signal_policy.h"

namespace platform::process {
namespace {

bool is_blocked(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

TEST(InterruptsHeldTest, AnInterruptWhileHeldIsTakenNotDelivered) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    {
      InterruptsHeld held;
      EXPECT_EQ(held.take(), 0);
      ASSERT_EQ(::raise(sig), 0);  // would end the test binary if it were let through
      EXPECT_EQ(held.take(), sig);
      EXPECT_EQ(held.take(), 0);
    }
    EXPECT_FALSE(is_blocked(sig));
  }
}

TEST(InterruptsHeldTest, OneBlockedBeforeStaysPendingForItsOwner) {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &hup, nullptr), 0);
  ASSERT_EQ(::raise(SIGHUP), 0);
  {
    InterruptsHeld held;
    EXPECT_EQ(held.take(), 0);
  }
  EXPECT_TRUE(is_blocked(SIGHUP));
  EXPECT_TRUE(take_if_pending(SIGHUP));
  EXPECT_FALSE(take_if_pending(SIGHUP));
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &hup, nullptr), 0);
}

}  // namespace
}  // namespace platform::process
