#include "platform/fs_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/text.h"

namespace platform::fs {

bool ExclusiveFileLock::open(const std::string& path, std::string* err) {
  // Non-blocking, so that a FIFO at the path cannot stall the open; only regular files are locked.
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd_.valid()) {
    *err = text::sys_error("open", path, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = "open " + path + ": not a regular file";
    fd_.reset();
    return false;
  }
  path_ = path;
  return true;
}

bool ExclusiveFileLock::lock(const std::function<void()>& on_wait, std::string* err) {
  // A first try that does not block tells whether somebody else holds the lock, so the caller can
  // say that it waits before it does.
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) {
    *err = text::sys_error("flock", path_, errno);
    return false;
  }
  if (on_wait) on_wait();
  int rc;
  do {
    rc = ::flock(fd_.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *err = text::sys_error("flock", path_, errno);
    return false;
  }
  return true;
}

}  // namespace platform::fs
