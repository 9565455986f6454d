/*
 * Opens a path for reading only when a regular file stands there, and reads such a file whole up
 * to a size cap. The reader goes through the opener with links refused, then collects chunks until
 * end of file. A UniqueFd owns the descriptor, so each early return closes it.
 */
#include "platform/fs_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"

namespace platform::fs {

Result<UniqueFd> open_regular_file(const std::string& path, Links links) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // This covers only the last component of the path; links in the directories above it are still
  // followed.
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    if (errno == ELOOP && links == Links::refuse) {
      return fail("open " + text::escape_controls(path) + ": is a symbolic link");
    }
    return fail(text::sys_error("open", path, errno));
  }
  struct stat st {};
  // Asking the open descriptor, not the path, ties the check to the very file that is handed back.
  if (::fstat(fd.get(), &st) != 0) return fail(text::sys_error("open", path, errno));
  if (!S_ISREG(st.st_mode)) {
    return fail("open " + text::escape_controls(path) + ": not a regular file");
  }
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, std::size_t limit) {
  auto fd = open_regular_file(path, Links::refuse);
  if (!fd) return tl::unexpected(fd.error());
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(text::sys_error("read", path, errno));
    if (n == 0) return content;
    // Tested before the append, so content never outgrows limit; a file of exactly limit bytes
    // passes.
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      return fail("read " + text::escape_controls(path) + ": larger than " + std::to_string(limit) +
                  " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::fs
