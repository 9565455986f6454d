#include "modules/module_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/fs_dirs.h"
#include "platform/text.h"

namespace modules {

namespace {

using platform::fs::is_same_or_below;
using platform::fs::make_dirs;
using platform::fs::real_path;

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
  const std::string parent = slash == std::string::npos ? "" : modules_dir.substr(0, slash);
  platform::Result<> made = make_dirs(parent);
  if (made) made = work_.make(modules_dir);
  if (made) {
    staged_ = work_.path() + "/new";
    made = make_dirs(staged_);
  }
  if (!made) {
    *err = made.error().text;
    return false;
  }
  return true;
}

std::string ModulesSwap::scratch(const std::string& what, std::string* err) {
  std::string dir = work_.path() + "/" + what;
  if (platform::Result<> made = make_dirs(dir); !made) {
    *err = made.error().text;
    return {};
  }
  return dir;
}

bool ModulesSwap::install(const std::string& from, const std::string& name, std::string* err) {
  const std::string target = staged_ + "/" + name;
  const std::size_t slash = target.find_last_of('/');
  const std::string parent = target.substr(0, slash);
  // The parent may run through a link that an earlier module committed.
  const std::string real_staged = real_path(staged_);
  const std::string leads_to = real_path(platform::fs::nearest_existing(parent));
  if (real_staged.empty() || leads_to.empty() || !is_same_or_below(real_staged, leads_to)) {
    *err = leads_outside(target, leads_to);
    return false;
  }
  if (platform::Result<> made = make_dirs(parent); !made) {
    *err = made.error().text;
    return false;
  }
  if (!is_same_or_below(real_staged, real_path(parent))) {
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
  const std::string old = work_.path() + "/old";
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
  if (platform::Result<> removed = work_.remove(); !removed) {
    *err = removed.error().text;
    return false;
  }
  return true;
}

}  // namespace modules
