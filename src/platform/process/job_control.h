#pragma once
// The terminal handed to a process group of children, and job control of that group: what
// single runs and groups of parallel runs share.

#include <sys/types.h>

#include "platform/process/relay.h"
#include "platform/process/signal_policy.h"
#include "platform/process/terminal_signals.h"
#include "platform/unique_fd.h"

namespace platform::process {

/// The controlling terminal, when the tool has one and is in its foreground: the children's group
/// holds the foreground while they run, so that a prompt of a child can be answered, and the tool
/// takes it back before it writes again.
class Terminal {
 public:
  Terminal();

  /// The descriptor to hand over at the start, or -1 when the tool is not in the foreground.
  int fd() const { return fd_.get(); }

  /// Gives the foreground to group `pgid` if the tool holds it.
  void give(pid_t pgid);

  /// Takes the foreground back from group `pgid` if it still holds it.
  void take_back(pid_t pgid);

  bool handed_over() const { return fd_.valid(); }

 private:
  platform::UniqueFd fd_;
};

/// Job control of a run in process group `pgid`: a stop of a child by the terminal's signals, or a
/// SIGTSTP to the tool, stops the group and the tool; a SIGCONT to the tool resumes both and hands
/// the terminal over again. `keyboard` (started by the caller, or not) tells of the signals the
/// terminal sent the group.
class JobControl : public ChildWatch {
 public:
  JobControl(pid_t pgid, Terminal& terminal, TerminalSignals& keyboard)
      : pgid_(pgid), terminal_(terminal), keyboard_(keyboard) {}

  void child_stopped(int sig) override;
  void child_continued() override { stopped_ = false; }
  void after_wake(InterruptForwarding& signals, bool forwarded) override;
  int own_fd() const override { return keyboard_.fd(); }
  void own_fd_ready(InterruptForwarding& signals) override;

  /// Once the children have ended: takes what the terminal sent them, and the terminal back.
  void finish(InterruptForwarding& signals);

 private:
  void stop_the_tool();
  void resume_the_group();

  pid_t pgid_;
  Terminal& terminal_;
  TerminalSignals& keyboard_;
  bool stopped_ = false;
};

}  // namespace platform::process
