#include "modules/cache_trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/text.h"
#include "platform/unique_fd.h"

namespace modules {

namespace {

using platform::fail;
using platform::Result;

/// The folder at `path` opened without following a link there; ENOENT is left for the caller.
int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_empty_folder(int fd) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (dir == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

/// Why the open folder `fd` cannot be trusted ("belongs to uid N"), or empty when it can.
std::string distrust(int fd, bool may_tighten) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return "cannot be read (" + platform::text::errno_text(errno) + ")";
  if (st.st_uid != ::geteuid()) return "belongs to uid " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  // Nothing can have been planted in an empty folder; closing it to others is enough.
  if (may_tighten && is_empty_folder(fd) && ::fchmod(fd, 0700) == 0) return {};
  return "can be written by others (mode " + mode_text(st.st_mode) + ")";
}

/// Checks the folder at `path`; a failure says why after `subject` ("it", "its folder PATH").
Result<> check_folder(const std::string& path, const std::string& subject, bool may_tighten) {
  platform::UniqueFd fd(open_folder(path));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(subject + " is not a directory");
    return fail(platform::text::sys_error("open", path, errno));
  }
  if (std::string why = distrust(fd.get(), may_tighten); !why.empty()) {
    return fail(subject + " " + why);
  }
  return {};
}

}  // namespace

Result<> check_cache_root(const std::string& root) {
  const std::size_t slash = root.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = root.substr(0, slash);
    if (Result<> ok = check_folder(parent, "its folder " + parent, true); !ok) return ok;
  }
  return check_folder(root, "it", true);
}

Result<> check_cache_repository(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) return {};
  return check_folder(dir, "it", false);
}

}  // namespace modules
