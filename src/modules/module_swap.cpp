#include "modules/module_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_remove_tree.h"
#include "platform/text.h"

namespace modules {

namespace {

/// Makes `dir` and its missing parents with the usual mode (the umask applies).
bool make_dirs(const std::string& dir, std::string* err) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return true;
  const std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), err)) {
    return false;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *err = platform::text::sys_error("mkdir", dir, errno);
    return false;
  }
  return true;
}

using platform::fs::real_path;

bool is_inside(const std::string& dir, const std::string& path) {
  return platform::fs::is_same_or_below(dir, path);
}

std::string leads_outside(const std::string& target, const std::string& leads_to) {
  return platform::text::quote(target) + " leads to " + platform::text::quote(leads_to) +
         ", outside the modules directory";
}

}  // namespace

ModulesSwap::~ModulesSwap() {
  std::string ignored;
  discard(&ignored);
}

bool ModulesSwap::prepare(const std::string& modules_dir, std::string* err) {
  modules_dir_ = modules_dir;
  const std::size_t slash = modules_dir.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : modules_dir.substr(0, slash);
  const std::string base = slash == std::string::npos ? modules_dir : modules_dir.substr(slash + 1);
  if (!make_dirs(parent, err)) return false;
  std::string pattern = parent + "/." + base + ".kavrel-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    *err = platform::text::sys_error("mkdir", pattern, errno);
    return false;
  }
  work_ = name.data();
  staged_ = work_ + "/new";
  if (::mkdir(staged_.c_str(), 0777) != 0) {
    *err = platform::text::sys_error("mkdir", staged_, errno);
    return false;
  }
  return true;
}

std::string ModulesSwap::scratch(const std::string& what, std::string* err) {
  const std::string dir = work_ + "/" + what;
  return make_dirs(dir, err) ? dir : std::string();
}

bool ModulesSwap::install(const std::string& from, const std::string& name, std::string* err) {
  const std::string target = staged_ + "/" + name;
  const std::size_t slash = target.find_last_of('/');
  const std::string parent = target.substr(0, slash);
  // The parent may run through a link that an earlier module committed.
  const std::string real_staged = real_path(staged_);
  struct stat st;
  std::string nearest = parent;
  while (::lstat(nearest.c_str(), &st) != 0) nearest.erase(nearest.find_last_of('/'));
  const std::string leads_to = real_path(nearest);
  if (real_staged.empty() || leads_to.empty() || !is_inside(real_staged, leads_to)) {
    *err = leads_outside(target, leads_to);
    return false;
  }
  if (!make_dirs(parent, err)) return false;
  if (!is_inside(real_staged, real_path(parent))) {
    *err = leads_outside(target, real_path(parent));
    return false;
  }
  if (::rename(from.c_str(), target.c_str()) != 0) {
    *err = platform::text::sys_error("rename", from, errno);
    return false;
  }
  return true;
}

bool ModulesSwap::swap(std::string* err) {
  struct stat st;
  if (::lstat(modules_dir_.c_str(), &st) != 0) {
    if (::rename(staged_.c_str(), modules_dir_.c_str()) != 0) {
      *err = platform::text::sys_error("rename", staged_, errno);
      return false;
    }
    return true;
  }
  if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, modules_dir_.c_str(), RENAME_EXCHANGE) ==
      0) {
    return true;  // the old tree is in the work directory now, removed with it
  }
  if (errno != EINVAL && errno != ENOSYS) {
    *err = platform::text::sys_error("rename", staged_, errno);
    return false;
  }
  // No exchange on this file system: the old tree steps aside first, and comes back should the
  // new one not take its place.
  const std::string old = work_ + "/old";
  if (::rename(modules_dir_.c_str(), old.c_str()) != 0) {
    *err = platform::text::sys_error("rename", modules_dir_, errno);
    return false;
  }
  if (::rename(staged_.c_str(), modules_dir_.c_str()) != 0) {
    *err = platform::text::sys_error("rename", staged_, errno);
    ::rename(old.c_str(), modules_dir_.c_str());
    return false;
  }
  return true;
}

bool ModulesSwap::discard(std::string* err) {
  if (work_.empty()) return true;
  const bool removed = platform::fs::remove_tree(work_, err);
  work_.clear();
  return removed;
}

}  // namespace modules
