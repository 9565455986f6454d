#include "modules/bare_repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "modules/commit_id.h"
#include "platform/fs.h"
#include "platform/fs_beside.h"
#include "platform/fs_dirs.h"
#include "platform/fs_remove_tree.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace modules {

namespace {

bool exists(const std::string& path, bool as_dir) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) == as_dir);
}

/// Whether `done` succeeded; else *err says why.
bool succeeded(platform::Result<> done, std::string* err) {
  if (done) return true;
  *err = std::move(done.error().text);
  return false;
}

/// Makes `dir` and its missing parents. False with *err.
bool make_dirs(const std::string& dir, std::string* err) {
  return succeeded(platform::fs::make_dirs(dir), err);
}

/// Writes the cache's own bookkeeping (HEAD, config, the shallow boundary, a kept ref) without
/// flushing it to disk: a repository torn by a crash reads as damaged or as lacking a commit, and
/// is made again or fetched into, so the cost of a sync per file buys nothing. False with *err.
bool write_file(const std::string& path, std::string_view text, std::string* err) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    *err = platform::text::sys_error("open", path, errno);
    return false;
  }
  int e = platform::fs::write_all(fd.get(), text);
  if (e == 0) e = fd.close();
  if (e == 0) return true;
  *err = platform::text::sys_error("write", path, e);
  return false;
}

/// The line of packed-refs that names `ref`, or empty.
std::string packed_ref(const std::string& git_dir, const std::string& ref) {
  const platform::Result<std::string> text = platform::fs::read_file(git_dir + "/packed-refs");
  if (!text) return {};
  for (std::string_view line : platform::text::split_lines(*text)) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos && line.substr(blank + 1) == ref) {
      return std::string(line.substr(0, blank));
    }
  }
  return {};
}

/// Copies what is left to read of `in` to `out`: in the kernel where it can, else through a buffer
/// (copy_file_range refuses some pairs of file systems). 0 or the errno.
int copy_contents(int in, int out) {
  bool in_kernel = true;
  std::vector<char> buffer;
  while (true) {
    ssize_t n = -1;
    if (in_kernel) {
      n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      buffer.resize(1 << 16);
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0) {
        if (int e = platform::fs::write_all(out, std::string_view(buffer.data(), n)); e != 0) {
          return e;
        }
      }
    }
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
  }
}

/// Copies the file `from` to `to` through a temporary name beside `to`, so that a copy cut short
/// never stands under the object's name.
bool copy_object(const std::string& from, const std::string& to, std::string* err) {
  platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) {
    *err = platform::text::sys_error("open", from, errno);
    return false;
  }
  const std::string temp = to + ".copy";
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444));
  if (!out.valid()) {
    *err = platform::text::sys_error("open", temp, errno);
    return false;
  }
  if (int e = copy_contents(in.get(), out.get()); e != 0) {
    *err = platform::text::sys_error("write", temp, e);
    ::unlink(temp.c_str());
    return false;
  }
  if (int e = out.close(); e != 0 || ::rename(temp.c_str(), to.c_str()) != 0) {
    *err = platform::text::sys_error(e != 0 ? "close" : "rename", temp, e != 0 ? e : errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

/// Moves `from` to `to` unless `to` is there already (the same object, by its name); copies it
/// where the two lie on different file systems (a cache on another disk than the project).
bool move_object(const std::string& from, const std::string& to, std::string* err) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return true;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EXDEV) return copy_object(from, to, err);
  *err = platform::text::sys_error("rename", from, errno);
  return false;
}

/// The config make_bare_repository() writes, and the only one a cache repository may have.
std::string config_text(bool sha256) {
  return sha256 ? "[core]\n\trepositoryformatversion = 1\n\tfilemode = true\n\tbare = true\n"
                  "[extensions]\n\tobjectformat = sha256\n"
                : "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = true\n";
}

}  // namespace

bool is_bare_repository(const std::string& dir) {
  if (!exists(dir + "/HEAD", false) || !exists(dir + "/objects", true) ||
      !exists(dir + "/refs", true)) {
    return false;
  }
  const platform::Result<std::string> config = platform::fs::read_file(dir + "/config");
  return config && (*config == config_text(false) || *config == config_text(true));
}

static bool make_bare(const std::string& dir, bool sha256, std::string* err) {
  platform::fs::DirectoryBeside temp;
  if (platform::Result<> made = temp.make(dir); !made) {
    *err = made.error().text;
    return false;
  }
  const std::string config = config_text(sha256);
  const std::string& root = temp.path();
  if (!make_dirs(root + "/refs/heads", err) || !make_dirs(root + "/refs/tags", err) ||
      !make_dirs(root + "/objects", err) ||
      !write_file(root + "/HEAD", "ref: refs/heads/main\n", err) ||
      !write_file(root + "/config", config, err)) {
    return false;
  }
  if (platform::Result<> placed = temp.commit(dir); !placed) {
    *err = placed.error().text;
    return false;
  }
  return true;
}

static bool adopt(const std::string& git_dir, const std::string& dir, const std::string& commit,
                  std::string* err) {
  if (!write_file(git_dir + "/config", config_text(commit.size() == 64), err) ||
      !make_dirs(git_dir + "/refs/kavrel", err) ||
      !write_file(git_dir + "/" + kept_ref(commit), commit + "\n", err)) {
    return false;
  }
  ::unlink((git_dir + "/index").c_str());
  if (!succeeded(platform::fs::remove_tree(dir), err)) return false;
  if (::rename(git_dir.c_str(), dir.c_str()) != 0) {
    *err = platform::text::sys_error("rename", git_dir, errno);
    return false;
  }
  return true;
}

std::string kept_ref(const std::string& commit) {
  return "refs/kavrel/" + commit;
}

std::string head_commit(const std::string& git_dir) {
  platform::Result<std::string> read = platform::fs::read_file(git_dir + "/HEAD");
  if (!read) return {};
  std::string head = std::move(*read);
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
  if (is_commit_id(head)) return head;
  if (head.compare(0, 5, "ref: ") != 0) return {};
  const std::string ref = head.substr(5);
  std::string id;
  if (platform::Result<std::string> loose = platform::fs::read_file(git_dir + "/" + ref)) {
    id = std::move(*loose);
    while (!id.empty() && id.back() == '\n') id.pop_back();
  } else {
    id = packed_ref(git_dir, ref);
  }
  return is_commit_id(id) ? id : std::string();
}

static bool take(const std::string& from_git_dir, const std::string& dir, const std::string& commit,
                 std::string* err) {
  // The boundary first: objects whose parents are missing must never look whole.
  if (const platform::Result<std::string> boundary =
          platform::fs::read_file(from_git_dir + "/shallow")) {
    std::string shallow = platform::fs::read_file(dir + "/shallow").value_or("");
    for (std::string_view line : platform::text::split_lines(*boundary)) {
      const std::string id(line);
      if (!id.empty() && ("\n" + shallow).find("\n" + id + "\n") == std::string::npos) {
        shallow += id + "\n";
      }
    }
    if (!write_file(dir + "/shallow", shallow, err)) return false;
  }
  const std::string from = from_git_dir + "/objects";
  for (const std::string& fan : platform::fs::directory_entries(from)) {
    if (fan.size() != 2) continue;
    if (!make_dirs(dir + "/objects/" + fan, err)) return false;
    for (const std::string& object : platform::fs::directory_entries(from + "/" + fan)) {
      if (!move_object(from + "/" + fan + "/" + object, dir + "/objects/" + fan + "/" + object,
                       err)) {
        return false;
      }
    }
  }
  // A pack counts once its index is there: every pack goes before any index.
  const std::string packs = from + "/pack";
  if (!make_dirs(dir + "/objects/pack", err)) return false;
  for (const char* suffix : {".pack", ".idx"}) {
    for (const std::string& name : platform::fs::directory_entries(packs)) {
      const std::size_t n = std::string(suffix).size();
      if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0 &&
          !move_object(packs + "/" + name, dir + "/objects/pack/" + name, err)) {
        return false;
      }
    }
  }
  if (!make_dirs(dir + "/refs/kavrel", err)) return false;
  return write_file(dir + "/" + kept_ref(commit), commit + "\n", err);
}

bool keeps_commit(const std::string& dir, const std::string& commit) {
  if (const platform::Result<std::string> ref =
          platform::fs::read_file(dir + "/" + kept_ref(commit))) {
    return *ref == commit + "\n";
  }
  const platform::Result<std::string> packed = platform::fs::read_file(dir + "/packed-refs");
  if (!packed) return false;
  const std::string& text = *packed;
  const std::string line = commit + " " + kept_ref(commit) + "\n";
  return text.find(line) != std::string::npos &&
         (text.find(line) == 0 || text[text.find(line) - 1] == '\n');
}

platform::Result<> make_bare_repository(const std::string& dir, bool sha256) {
  std::string err;
  if (!make_bare(dir, sha256, &err)) return platform::fail(err);
  return {};
}

platform::Result<> adopt_clone(const std::string& git_dir, const std::string& dir,
                               const std::string& commit) {
  std::string err;
  if (!adopt(git_dir, dir, commit, &err)) return platform::fail(err);
  return {};
}

platform::Result<> take_objects(const std::string& from_git_dir, const std::string& dir,
                                const std::string& commit) {
  std::string err;
  if (!take(from_git_dir, dir, commit, &err)) return platform::fail(err);
  return {};
}

}  // namespace modules
