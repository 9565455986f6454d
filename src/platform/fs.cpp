#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/fs_beside.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace platform::fs {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// getcwd() with a buffer that grows until the path fits. Returns 0 or the errno.
int physical_working_directory(std::string* out) {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      *out = buf.data();
      return 0;
    }
    if (errno != ERANGE) return errno;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

Result<std::string> working_directory() {
  struct stat dot;
  if (::stat(".", &dot) != 0) return fail("getwd: " + text::errno_text(errno));
  std::string pwd = env::get("PWD");
  if (!pwd.empty() && pwd[0] == '/') {
    struct stat named;
    if (::stat(pwd.c_str(), &named) == 0 && same_file(dot, named)) return pwd;
  }
  std::string physical;
  if (int e = physical_working_directory(&physical); e != 0) {
    return fail("getwd: " + text::errno_text(e));
  }
  return physical;
}

std::string clean_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Where ".." can no longer back up: after the root, or after leading ".." elements.
  std::size_t dotdot = 0;
  if (rooted) {
    out += '/';
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/' || (path[r] == '.' && (r + 1 == n || path[r + 1] == '/'))) {
      ++r;  // an empty or "." element
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string absolute_path(std::string_view path) {
  if (!path.empty() && path[0] == '/') return clean_path(path);
  Result<std::string> found = working_directory();
  if (!found) return "";
  std::string wd = std::move(*found);
  if (!path.empty()) {
    wd += '/';
    wd += path;
  }
  return clean_path(wd);
}

namespace {

/// Reads `fd` to its end into *data, held to kReadFileLimit. A pipe or FIFO is waited for with
/// poll, at most kPipeIdleLimit for each piece, so that one without a writer, or a writer that
/// neither writes nor closes, cannot hold the run.
Result<> read_to_end(int fd, const std::string& path, bool pipe, std::string* data) {
  const std::string shown = text::escape_controls(path);
  char buf[65536];
  for (;;) {
    if (pipe) {
      pollfd p{fd, POLLIN, 0};
      int ready;
      do {
        ready = ::poll(&p, 1, static_cast<int>(kPipeIdleLimit.count()));
      } while (ready < 0 && errno == EINTR);
      if (ready < 0) {
        return fail(text::sys_error("read", path, errno));
      }
      if (ready == 0) {
        return fail("read " + shown +
                    ": is a FIFO or pipe that gave no data and no end within 5 s");
      }
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(text::sys_error("read", path, errno));
    }
    if (got == 0) return {};
    if (data->size() + static_cast<std::size_t>(got) > kReadFileLimit) {
      return fail("read " + shown + ": file too large (more than 4 MiB)");
    }
    data->append(buf, static_cast<std::size_t>(got));
  }
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  // Opened without blocking: opening a FIFO that has no writer would wait for one for ever.
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    const int open_errno = errno;
    struct stat named;
    if (open_errno == ENXIO && ::stat(path.c_str(), &named) == 0 && S_ISSOCK(named.st_mode)) {
      return fail("read " + text::escape_controls(path) + ": is a socket, not a file");
    }
    return fail(text::sys_error("open", path, open_errno));
  }
  std::string data;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return fail(text::sys_error("read", path, errno));
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return fail("read " + text::escape_controls(path) + ": is a device, not a file");
  }
  if (S_ISSOCK(st.st_mode)) {
    return fail("read " + text::escape_controls(path) + ": is a socket, not a file");
  }
  const bool pipe = S_ISFIFO(st.st_mode);
  if (S_ISREG(st.st_mode)) {
    if (st.st_size > static_cast<off_t>(kReadFileLimit)) {
      return fail("read " + text::escape_controls(path) + ": file too large (more than 4 MiB)");
    }
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  }
  // A file that grows while it is read is held to the same limit as it comes.
  if (Result<> read = read_to_end(fd.get(), path, pipe, &data); !read) {
    return tl::unexpected(std::move(read.error()));
  }
  return data;
}

namespace {

/// Writes `content` into the file as it stands (O_TRUNC): for what is not a regular file, such as
/// a device, where a replacement would be wrong.
Result<> write_in_place(const std::string& path, std::string_view content) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    return fail(text::sys_error("open", path, errno));
  }
  if (int e = write_all(fd.get(), content); e != 0) {
    return fail(text::sys_error("write", path, e));
  }
  if (int e = fd.close(); e != 0) {
    return fail(text::sys_error("close", path, e));
  }
  return {};
}

/// Whether the process may write to `path` (a file, or a folder to make files in): false on a
/// read-only filesystem too.
bool may_write(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

/// Rewrites the regular file `target` (of `old_size` bytes; `path` names it in errors) through its
/// own descriptor, where no new file can take its place. The space the content needs beyond the
/// old size is reserved before a byte changes, so that a full disk fails with the old content
/// whole; from there to the flush, interrupts wait, so that the tool does not end with the file
/// half written. Only a crash of the machine in between can leave that.
Result<> rewrite_in_place(const std::string& target, const std::string& path,
                          std::string_view content, std::size_t old_size) {
  UniqueFd fd;
  do {
    fd.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return fail(text::sys_error("open", path, errno));
  if (content.size() > old_size) {
    const int e = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(content.size()));
    // A filesystem without reserved space (EOPNOTSUPP) is written as it is.
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) return fail(text::sys_error("write", path, e));
  }
  sigset_t all, before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  int e = write_all(fd.get(), content);
  if (e == 0 && ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) e = errno;
  if (e == 0 && ::fsync(fd.get()) != 0) e = errno;
  const int closed = fd.close();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (e != 0 || closed != 0) {
    return fail(text::sys_error(e != 0 ? "write" : "close", path, e != 0 ? e : closed));
  }
  return {};
}

/// The file a write to `path` replaces: the target of a symbolic link, so that the link stays.
std::string replaced_file(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string target = real_path(path);
  return target.empty() ? path : target;
}

}  // namespace

std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string nearest_existing(std::string path) {
  struct stat st;
  while (::lstat(path.c_str(), &st) != 0) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    path.erase(slash);
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_same_or_below(const std::string& dir, const std::string& path) {
  if (dir == "/" || path == dir) return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

Result<> write_file(const std::string& path, std::string_view content) {
  // No name to put beside: fails as opening it does.
  if (path.empty()) return write_in_place(path, content);
  const std::string target = replaced_file(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(path, content);

  // A file of another owner or group (root's run in a user's HOME, sudo -E) keeps them.
  const bool owned_by_other = exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid());
  const bool may_give_owner = ::geteuid() == 0;
  if (exists && (!may_write(folder_of(target)) || (owned_by_other && !may_give_owner)) &&
      may_write(target)) {
    return rewrite_in_place(target, path, content, static_cast<std::size_t>(old.st_size));
  }
  FileBeside file(target, path);
  Result<> written = file.write(
      content, exists ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt,
      owned_by_other ? std::optional<FileOwner>(FileOwner{old.st_uid, old.st_gid}) : std::nullopt);
  if (written) written = file.commit();
  return written;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;  // no progress and no error: give up rather than spin
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::string parent_dirs(std::int64_t count) {
  std::string prefix;
  for (std::int64_t i = 0; i < count && i <= PATH_MAX; ++i) prefix += "../";
  return prefix;
}

}  // namespace platform::fs
