#include "platform/fs_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/text.h"

namespace platform::fs {

Result<> ExclusiveFileLock::open_with(const std::string& path, int flags) {
  // Non-blocking, so that a FIFO at the path cannot stall the open; only regular files are locked.
  do {
    fd_.reset(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  } while (!fd_.valid() && errno == EINTR);
  if (!fd_.valid()) return fail(text::sys_error("open", path, errno));
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd_.reset();
    return fail("open " + path + ": not a regular file");
  }
  path_ = path;
  return {};
}

Result<> ExclusiveFileLock::open(const std::string& path) {
  return open_with(path, O_RDONLY);
}

Result<> ExclusiveFileLock::open_or_create(const std::string& path) {
  return open_with(path, O_RDWR | O_CREAT);
}

Result<bool> ExclusiveFileLock::try_lock() {
  int rc;
  do {
    rc = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return fail(text::sys_error("flock", path_, errno));
}

Result<> ExclusiveFileLock::lock(const std::function<void()>& on_wait) {
  // A first try that does not block tells whether somebody else holds the lock, so the caller can
  // say that it waits before it does.
  Result<bool> taken = try_lock();
  if (!taken) return tl::unexpected(taken.error());
  if (*taken) return {};
  if (on_wait) on_wait();
  int rc;
  do {
    rc = ::flock(fd_.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(text::sys_error("flock", path_, errno));
  return {};
}

}  // namespace platform::fs
