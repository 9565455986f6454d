#pragma once
// The new modules directory built beside the old one and swapped in whole: until the swap the old
// directory is untouched, and a run that stops before it leaves nothing of the new one behind.

#include <string>

#include "platform/fs_beside.h"

namespace modules {

class ModulesSwap {
 public:
  ModulesSwap() = default;
  /// Removes the work directory (the new tree, or the old one after the swap) if still there.
  ~ModulesSwap();
  ModulesSwap(const ModulesSwap&) = delete;
  ModulesSwap& operator=(const ModulesSwap&) = delete;

  /// Makes the work directory in the parent of `modules_dir` (made first when missing), so that
  /// the swap is a rename within one file system. False with *err.
  bool prepare(const std::string& modules_dir, std::string* err);

  /// A directory of the work directory's own for `what` (e.g. "m/3"), made on demand.
  std::string scratch(const std::string& what, std::string* err);

  /// Moves the tree `from` (a scratch directory) to `name` below the new modules directory,
  /// making the directories between. False with *err when the place would lead outside the new
  /// modules directory (through a link a module committed) or the move fails.
  bool install(const std::string& from, const std::string& name, std::string* err);

  /// Puts the new modules directory in place of the old one in one rename (an exchange where the
  /// file system has it), then removes the old one. False with *err when nothing was changed.
  bool swap(std::string* err);

  /// Removes the work directory now. False with *err.
  bool discard(std::string* err);

  /// The new modules directory, inside the work directory.
  const std::string& staged() const { return staged_; }

 private:
  std::string modules_dir_;
  platform::fs::DirectoryBeside work_;  ///< beside the modules directory: the new and the old one
  std::string staged_;
};

}  // namespace modules
