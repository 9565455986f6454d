#pragma once
// Hearing of the signals that the terminal sends the child's process group.

#include <sys/types.h>

#include <ctime>

#include "platform/process/signal_policy.h"
#include "platform/unique_fd.h"

namespace platform::process {

/// While the child's group holds the terminal's foreground, Ctrl-C, Ctrl-\ and a hang-up go to
/// that group alone, and the tool would never learn that the run was interrupted. A small
/// process, forked from the tool, joins the child's group and tells the tool of each such signal
/// that came from the terminal (the kernel), through a pipe, one byte per signal; the signals
/// that the tool itself forwards to the group are not told again.
class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  /// Starts listening in process group `pgid`. False when it could not (nothing is heard then).
  bool start(pid_t pgid);

  /// Starts listening as the leader of a new process group, which children can then join (see
  /// pid()): the group lives as long as the listener, between one child and the next as well.
  bool start_group() { return start(0); }

  /// The listener's process id (the group's id after start_group()), or -1 when not started.
  pid_t pid() const { return pid_; }

  /// The read end of the pipe, to be polled; -1 when not started.
  int fd() const { return read_.get(); }

  /// Takes the signal told by one readable byte; 0 when none was there.
  int take();

  /// Ends the listener once every signal it has heard so far is told, and calls `heard` with each.
  /// The pipe is waited for through `signals`' ppoll, so interrupts still come through, and for
  /// at most a second: a listener that was stopped is resumed, and one that does not end by
  /// then is killed.
  template <typename Heard>
  void finish(InterruptForwarding& signals, Heard heard) {
    if (pid_ <= 0) return;
    stop_listener();
    for (int sig; (sig = take_waiting(signals)) != 0;) heard(sig);
    reap();
  }

 private:
  void stop_listener();
  int take_waiting(InterruptForwarding& signals);
  void reap();

  pid_t pid_ = -1;
  platform::UniqueFd read_;
  timespec finish_by_{};  ///< when a listener told to end is killed instead
  bool ended_ = false;    ///< the pipe reached its end: the listener is gone
};

}  // namespace platform::process
