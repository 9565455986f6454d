/*
 * Builds a replacement next to its target and moves it into place with one rename, which stays
 * within a filesystem because both share a folder. For files, write() must succeed before
 * commit(); for directories, make() comes first and the caller fills the result. In both classes a
 * non-empty temporary path means there is something left to remove, and the destructors act on it.
 */
#include "platform/fs_beside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_remove_tree.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace platform::fs {

namespace {

/// A new, exclusively created file beside `target`, named after it, or -1 with errno set.
int create_beside(const std::string& target, std::string* temp) {
  // O_EXCL refuses a name that is already taken, and the next number is tried. Any other error
  // ends the search at once.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(::getpid()), attempt);
    *temp = target + suffix;
    int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

mode_t under_umask(mode_t mode) {
  // Reading the umask means setting it: put straight back, before any file is made.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// target_ is declared before shown_, so it is already filled when an empty `shown` falls back to
// it.
FileBeside::FileBeside(std::string target, std::string shown)
    : target_(std::move(target)), shown_(shown.empty() ? target_ : std::move(shown)) {}

FileBeside::~FileBeside() {
  discard();
}

void FileBeside::discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<> FileBeside::write(std::string_view content, std::optional<mode_t> mode,
                           std::optional<FileOwner> owner) {
  discard();
  UniqueFd fd(create_beside(target_, &temp_));
  if (!fd.valid()) {
    const int e = errno;
    // The name last tried was not created here, so it is forgotten lest discard() unlink somebody
    // else's file.
    temp_.clear();
    return fail(text::sys_error("open", shown_, e));
  }
  // Whatever goes wrong from here on, the target stays as it was and the new file goes.
  auto failed = [&](const char* op, int e) {
    fd.reset();
    discard();
    return fail(text::sys_error(op, shown_, e));
  };
  // The owner first: a change of owner clears the set-id bits that the mode may then set.
  if (owner && ::fchown(fd.get(), owner->uid, owner->gid) != 0) return failed("open", errno);
  // fchmod ignores the umask, so the requested bits are set exactly.
  if (mode && ::fchmod(fd.get(), *mode) != 0) return failed("open", errno);
  if (int e = write_all(fd.get(), content); e != 0) return failed("write", e);
  // Flushed before commit() can rename it, so that a crash does not leave the target's name on
  // unwritten content.
  if (::fsync(fd.get()) != 0) return failed("write", errno);
  if (int e = fd.close(); e != 0) return failed("close", e);
  return {};
}

Result<> FileBeside::commit() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    discard();
    return fail(text::sys_error("rename", shown_, e));
  }
  temp_.clear();
  UniqueFd dir(::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename has already happened, so a failed flush of the folder is not reported.
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

DirectoryBeside::~DirectoryBeside() {
  (void)remove();
}

Result<> DirectoryBeside::make(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  // "/a/b" gives "/a/.b.new-XXXXXX" and a bare "b" gives ".b.new-XXXXXX".
  const std::string pattern =
      slash == std::string::npos
          ? "." + target + ".new-XXXXXX"
          : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".new-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return fail(text::sys_error("mkdir", pattern, errno));
  path_ = name.data();
  return {};
}

Result<> DirectoryBeside::commit(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return fail(text::sys_error("rename", path_, errno));
  }
  path_.clear();
  return {};
}

Result<> DirectoryBeside::remove() {
  if (path_.empty()) return {};
  Result<> removed = remove_tree(path_);
  // Cleared even when the removal failed, so the destructor does not try again.
  path_.clear();
  return removed;
}

}  // namespace platform::fs
