#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/env.h"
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

bool working_directory(std::string* out, std::string* err) {
  struct stat dot;
  if (::stat(".", &dot) != 0) {
    *err = "getwd: " + text::errno_text(errno);
    return false;
  }
  const std::string pwd = env::get("PWD");
  if (!pwd.empty() && pwd[0] == '/') {
    struct stat named;
    if (::stat(pwd.c_str(), &named) == 0 && same_file(dot, named)) {
      *out = pwd;
      return true;
    }
  }
  if (int e = physical_working_directory(out); e != 0) {
    *err = "getwd: " + text::errno_text(e);
    return false;
  }
  return true;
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
  std::string wd;
  std::string err;
  if (!working_directory(&wd, &err)) return "";
  if (!path.empty()) {
    wd += '/';
    wd += path;
  }
  return clean_path(wd);
}

bool read_file(const std::string& path, std::string* content, std::string* err) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    *err = text::sys_error("open", path, errno);
    return false;
  }
  const std::string too_large = "read " + path + ": file too large (more than 4 MiB)";
  std::string data;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      *err = "read " + path + ": is a device, not a file";
      return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(kReadFileLimit)) {
      *err = too_large;
      return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  }
  // A pipe, or a file that grows while it is read, is held to the same limit as it comes.
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      *err = text::sys_error("read", path, errno);
      return false;
    }
    if (got == 0) break;
    if (data.size() + static_cast<std::size_t>(got) > kReadFileLimit) {
      *err = too_large;
      return false;
    }
    data.append(buf, static_cast<std::size_t>(got));
  }
  *content = std::move(data);
  return true;
}

bool write_file(const std::string& path, std::string_view content, std::string* err) {
  UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    *err = text::sys_error("open", path, errno);
    return false;
  }
  if (int e = write_all(fd.get(), content); e != 0) {
    *err = text::sys_error("write", path, e);
    return false;
  }
  if (int e = fd.close(); e != 0) {
    *err = text::sys_error("close", path, e);
    return false;
  }
  return true;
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
