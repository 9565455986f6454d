#pragma once
// Relaying a running child's output to the tool's standard output until the child has ended.

#include <sys/types.h>

#include <string>

#include "platform/process/signal_policy.h"
#include "platform/unique_fd.h"

namespace platform::process {

/// How a child's run ended, as far as the relay saw it.
struct ChildEnd {
  std::string wait_error;   ///< empty when the child exited with status 0
  int write_errno = 0;      ///< the first failure to write to standard output, or 0
  std::string relay_error;  ///< "ppoll: ERRNO" when watching the pipes failed and relaying ended
};

/// Relays the child's standard output and standard error (the read ends `out` and `err` of its
/// pipes) to the tool's standard output until child `pid` has ended, then relays what it left in
/// the pipes and reaps it. Each read's complete lines go out in one write, so a line is never split
/// between writes nor mixed with the other stream. Interrupts caught meanwhile are forwarded to the
/// child's process group. A failing standard output does not stop the reading, so the child never
/// blocks on a full pipe. A descendant that still holds a pipe after the child ended does not keep
/// the call waiting: what it writes later is not relayed. Should ppoll fail for another reason than
/// a signal, the relay ends there (the pipes are closed) and the child is still waited for.
ChildEnd relay_until_exit(pid_t pid, platform::UniqueFd out, platform::UniqueFd err,
                          InterruptForwarding& signals);

}  // namespace platform::process
