#pragma once
// The interrupts held back while the tool itself changes files.

#include <signal.h>

namespace platform::process {

/// While alive, the interrupt signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are blocked, for a stretch
/// in which no child runs and the tool changes files itself: an interrupt cannot end the tool
/// between two of those changes, before it has put things right again. take() hears of one that
/// came meanwhile; the destructor restores the mask it found.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  /// The interrupt that came while held (taken, so that it does not end the tool when let
  /// through), or 0. One blocked already before is left pending for its owner.
  int take();

 private:
  sigset_t old_;
};

}  // namespace platform::process
