#pragma once
// The new modules directory built beside the old one and swapped in whole: until the swap the old
// directory is untouched, and a run that stops before it leaves nothing of the new one behind.

#include <string>

#include "platform/fs_beside.h"
#include "platform/result.h"

namespace modules {

class ModulesSwap {
 public:
  ModulesSwap() = default;
  /// Removes the work directory (the new tree, or the old one after the swap) if still there.
  ~ModulesSwap();
  ModulesSwap(const ModulesSwap&) = delete;
  ModulesSwap& operator=(const ModulesSwap&) = delete;

  /// Makes the work directory in the parent of `modules_dir` (made first when missing), so that
  /// the swap is a rename within one file system.
  platform::Result<> prepare(const std::string& modules_dir);

  /// A directory of the work directory's own for `what` (e.g. "m/3"), made on demand.
  platform::Result<std::string> scratch(const std::string& what);

  /// Moves the tree `from` (a scratch directory) to `name` below the new modules directory,
  /// making the directories between. Fails when the place would lead outside the new modules
  /// directory (through a link a module committed) or the move fails.
  platform::Result<> install(const std::string& from, const std::string& name);

  /// Puts the new modules directory in place of the old one in one rename (an exchange where the
  /// file system has it); the old one goes with the work directory. A failure changes nothing.
  platform::Result<> swap();

  /// Removes the work directory now.
  platform::Result<> discard();

  /// The new modules directory, inside the work directory.
  const std::string& staged() const { return staged_; }

 private:
  std::string modules_dir_;
  platform::fs::DirectoryBeside work_;  ///< beside the modules directory: the new and the old one
  std::string staged_;
};

}  // namespace modules
