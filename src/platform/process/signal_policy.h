#pragma once
// The signal policy of the tool while a child runs. An operator's Ctrl-C (or a SIGTERM, SIGHUP or
// SIGQUIT) must not end the tool while the child may still be writing state: the signal goes to the
// child's process group instead, once per signal received, and the tool stops only after the child
// has ended. Outside a child the previous dispositions and mask hold.

#include <poll.h>
#include <signal.h>
#include <sys/types.h>

#include <array>
#include <ctime>
#include <string>

namespace platform::process {

/// The signals that interrupt a run: an operator's Ctrl-C and Ctrl-\, a hang-up, a termination.
inline constexpr std::array<int, 4> kInterruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// Takes `sig` (blocked by the caller) if it is pending, without waiting: whether it was.
bool take_if_pending(int sig);

/// While alive: SIGINT, SIGTERM, SIGHUP and SIGQUIT (those neither ignored nor blocked when it was
/// made), SIGTSTP (unless ignored or blocked), SIGCONT and SIGCHLD are blocked and caught, and are
/// delivered only inside poll(), so no wake-up is lost between a check and a wait; SIGTTOU is
/// blocked, so that the tool can take the terminal back from the background; SIGPIPE is ignored, so
/// that writing to a closed standard output fails with EPIPE instead of ending the tool. The
/// destructor restores the previous handlers and mask. At most one instance exists at a time. When
/// the policy cannot be put in place, error() says why and everything is as it was before.
class InterruptForwarding {
 public:
  InterruptForwarding();
  ~InterruptForwarding();
  InterruptForwarding(const InterruptForwarding&) = delete;
  InterruptForwarding& operator=(const InterruptForwarding&) = delete;

  /// ppoll(2) over `fds` with the caught signals let through, for at most `limit` (no limit when
  /// null); returns as ppoll does (-1 with EINTR when a signal arrived, 0 when time ran out). With
  /// `count` 0 it waits for the next signal.
  int poll(pollfd* fds, nfds_t count, const timespec* limit = nullptr);

  /// Waits without ppoll for the next caught signal or SIGCHLD and takes it as poll() would have.
  void wait_for_signal();

  /// Sends each interrupt caught since the last call to process group `pgid`, once per catch.
  /// Returns whether it sent any.
  bool forward_to_group(pid_t pgid);

  /// True once after a SIGTSTP reached the tool: the run is to stop.
  bool take_stop_request();

  /// True once after a SIGCONT reached the tool: the run goes on.
  bool take_continued();

  /// True once after a SIGCHLD arrived: a child may have ended.
  bool take_child_event();

  /// Takes interrupts that are still pending (they came when no child could receive them any more)
  /// as received, so that they stop the run instead of killing the tool.
  void take_pending();

  /// Takes `sig` as received although it went to the child alone (from its terminal): it stops
  /// the run as a caught one does, and is not forwarded.
  void note_received_elsewhere(int sig) { note_received(sig); }

  /// The first interrupt received while alive, or 0.
  int first_signal() const { return first_signal_; }

  /// Empty once the policy is in place, else "sigaction: ERRNO" or "pthread_sigmask: ERRNO".
  const std::string& error() const { return error_; }

  /// The signals a child must start with at their default action.
  const sigset_t& child_default_signals() const { return child_defaults_; }

 private:
  struct SavedAction {
    int sig;
    struct sigaction action;
  };

  bool install();
  void restore();
  bool fail(const char* call, int err);
  bool replace_action(int sig, void (*handler)(int));
  void note_received(int sig);

  std::array<SavedAction, 8> saved_{};
  std::size_t saved_count_ = 0;
  sigset_t old_mask_;
  sigset_t caught_;
  sigset_t poll_mask_;
  sigset_t wait_set_;
  sigset_t child_defaults_;
  bool mask_saved_ = false;
  int first_signal_ = 0;
  std::string error_;
};

}  // namespace platform::process
