#pragma once
// An exclusive advisory lock (flock) on one file, held for as long as its owner lives.

#include <functional>
#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform::fs {

class ExclusiveFileLock {
 public:
  /// Opens the existing file to be locked. Fails with "open PATH: ERRNO" when it cannot be opened,
  /// or "open PATH: not a regular file".
  Result<> open(const std::string& path);

  /// Opens a lock file of the caller's own, made (mode 0600 under the umask) when missing. Fails as
  /// open() does.
  Result<> open_or_create(const std::string& path);

  /// Takes the lock on the opened file, waiting for another holder to let go. `on_wait` runs once,
  /// before the wait, when the lock is held elsewhere. Fails with "flock PATH: ERRNO".
  Result<> lock(const std::function<void()>& on_wait);

  /// Takes the lock only when nobody else holds it: false, without waiting, when somebody does.
  /// Fails with "flock PATH: ERRNO".
  Result<bool> try_lock();

  /// Lets go of the lock and the file now.
  void release() {
    fd_.reset();
    path_.clear();
  }

 private:
  Result<> open_with(const std::string& path, int flags);

  std::string path_;
  UniqueFd fd_;  ///< closing it releases the lock
};

}  // namespace platform::fs
