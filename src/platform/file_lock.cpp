#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/text.h"

namespace platform::fs {

bool ExclusiveFileLock::open(const std::string& path, std::string* err) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_.valid()) {
    *err = text::sys_error("open", path, errno);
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
