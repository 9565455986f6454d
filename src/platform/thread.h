#pragma once
// Threads of the tool's own that never take a signal: the process blocks its interrupt signals
// and lets them through only inside the one wait that handles them, and a signal mask is per
// thread, so every further thread starts with all signals blocked.

#include <functional>
#include <thread>

namespace platform::thread {

/// Starts `body` on a new thread whose signal mask blocks every signal. The calling thread's mask
/// is the same after the call as before.
std::thread start_without_signals(std::function<void()> body);

}  // namespace platform::thread
