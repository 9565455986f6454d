#include "platform/fs_dirs.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/text.h"

namespace platform::fs {

Result<> make_dirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return {};
  const std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Result<> parent = make_dirs(dir.substr(0, slash), mode); !parent) return parent;
  }
  // EEXIST: made meanwhile (by another run, or as the parent of "a/b/" above).
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return fail(text::sys_error("mkdir", dir, errno));
  }
  return {};
}

}  // namespace platform::fs
