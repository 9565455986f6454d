#pragma once
// Relaying a running child's output to the tool's standard output until the child has ended.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/process/signal_policy.h"
#include "platform/unique_fd.h"

namespace platform::process {

/// How a child's run ended, as far as the relay saw it.
struct ChildEnd {
  std::string wait_error;      ///< empty when the child exited with status 0
  int status = 0;              ///< the wait status once it ended
  int write_errno = 0;         ///< the first failure to write to standard output, or 0
  std::string relay_error;     ///< "ppoll: ERRNO" when watching the pipes failed and relaying ended
  bool out_of_memory = false;  ///< relaying ended for want of memory
  /// Bytes of output dropped after an interrupt because the reader did not take them.
  std::size_t dropped_after_interrupt = 0;
};

/// Told by the relay what becomes of the child besides its end, and woken after each signal; the
/// terminal and job control live behind it.
class ChildWatch {
 public:
  virtual ~ChildWatch() = default;
  /// The child was stopped by `sig`.
  virtual void child_stopped(int sig) = 0;
  /// The stopped child goes on.
  virtual void child_continued() = 0;
  /// After each wake-up, once caught interrupts were forwarded (`forwarded` says whether any
  /// was).
  virtual void after_wake(InterruptForwarding& signals, bool forwarded) = 0;
  /// A descriptor of its own to be watched while the child runs, or -1.
  virtual int own_fd() const { return -1; }
  /// own_fd() is readable.
  virtual void own_fd_ready(InterruptForwarding&) {}
};

/// Relays the child's standard output and standard error (the read ends `out` and `err` of its
/// pipes) to the tool's standard output until child `pid` has ended, then relays what it left in
/// the pipes and reaps it. Each read's complete lines go out together, so a line is never mixed
/// with the other stream; a line longer than 1 MiB goes out in pieces of that size. Writes to
/// standard output never hold the loop: what cannot be written yet waits (the pipes are left unread
/// while 1 MiB waits), and interrupts caught meanwhile are forwarded to the child's process group.
/// Once an interrupt came, the pipes are read on while output waits, into at most 4 MiB, so that
/// the child can write while it shuts down; what does not fit, and what a reader that takes
/// nothing leaves two seconds after the child ended, is dropped and counted.
/// A failing standard output does not stop the reading, so the child never blocks on a full pipe:
/// the rest is read and dropped. A descendant that still holds a pipe after the child ended does
/// not keep the call waiting: what it writes later is not relayed. Should ppoll fail for another
/// reason than a signal, or memory run out, the relay ends there (the pipes are closed) and the
/// child is still waited for.
ChildEnd relay_until_exit(pid_t pid, platform::UniqueFd out, platform::UniqueFd err,
                          InterruptForwarding& signals, ChildWatch* watch);

}  // namespace platform::process
