#pragma once
// An exclusive advisory lock (flock) on one file, held for as long as its owner lives.

#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace platform::fs {

class ExclusiveFileLock {
 public:
  /// Opens the file to be locked. False with *err "open PATH: ERRNO" when it cannot be opened, or
  /// "open PATH: not a regular file".
  bool open(const std::string& path, std::string* err);

  /// Takes the lock on the opened file, waiting for another holder to let go. `on_wait` runs once,
  /// before the wait, when the lock is held elsewhere. False with *err "flock PATH: ERRNO".
  bool lock(const std::function<void()>& on_wait, std::string* err);

 private:
  std::string path_;
  UniqueFd fd_;  ///< closing it releases the lock
};

}  // namespace platform::fs
