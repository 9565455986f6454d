/*
 * Builds the new modules tree in a work directory beside the old one and renames it into place.
 * prepare() comes first, since scratch(), install() and swap() build on the paths it sets; modules
 * are then moved from scratch directories into the staged tree one by one and swapped in together.
 * The work directory is removed by discard() or the destructor, along with whatever tree it holds
 * by then.
 */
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

using platform::fail;
using platform::Result;
using platform::fs::is_same_or_below;
using platform::fs::make_dirs;
using platform::fs::real_path;
using platform::text::sys_error;

std::string leads_outside(const std::string& target, const std::string& leads_to) {
  return platform::text::quote(target) + " leads to " + platform::text::quote(leads_to) +
         ", outside the modules directory";
}

}  // namespace

ModulesSwap::~ModulesSwap() {
  (void)discard();
}

Result<> ModulesSwap::prepare(const std::string& modules_dir) {
  modules_dir_ = modules_dir;
  const std::size_t slash = modules_dir.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "" : modules_dir.substr(0, slash);
  Result<> made = make_dirs(parent);
  if (made) made = work_.make(modules_dir);
  if (made) {
    staged_ = work_.path() + "/new";
    made = make_dirs(staged_);
  }
  return made;
}

Result<std::string> ModulesSwap::scratch(const std::string& what) {
  std::string dir = work_.path() + "/" + what;
  if (Result<> made = make_dirs(dir); !made) return tl::unexpected(made.error());
  return dir;
}

Result<> ModulesSwap::install(const std::string& from, const std::string& name) {
  const std::string target = staged_ + "/" + name;
  const std::size_t slash = target.find_last_of('/');
  const std::string parent = target.substr(0, slash);
  // The parent may run through a link that an earlier module committed.
  const std::string real_staged = real_path(staged_);
  // This runs before make_dirs(), which could otherwise create folders beyond a link. If module
  // "a" committed a link x to /tmp, then "a/x/y/b" has the parent a/x/y, whose nearest existing
  // part a/x resolves to /tmp and is refused.
  const std::string leads_to = real_path(platform::fs::nearest_existing(parent));
  if (real_staged.empty() || leads_to.empty() || !is_same_or_below(real_staged, leads_to)) {
    return fail(leads_outside(target, leads_to));
  }
  if (Result<> made = make_dirs(parent); !made) return made;
  if (!is_same_or_below(real_staged, real_path(parent))) {
    return fail(leads_outside(target, real_path(parent)));
  }
  // rename refuses a target directory that is not empty, so a module cannot overwrite files
  // already installed there.
  if (::rename(from.c_str(), target.c_str()) != 0) return fail(sys_error("rename", from, errno));
  return {};
}

Result<> ModulesSwap::swap() {
  struct stat st;
  // lstat finds a link standing at the path too, so the link itself is swapped out, not the folder
  // it points to.
  if (::lstat(modules_dir_.c_str(), &st) != 0) {
    if (::rename(staged_.c_str(), modules_dir_.c_str()) != 0) {
      return fail(sys_error("rename", staged_, errno));
    }
    return {};
  }
  if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, modules_dir_.c_str(), RENAME_EXCHANGE) ==
      0) {
    return {};  // the old tree is in the work directory now, removed with it
  }
  if (errno != EINVAL && errno != ENOSYS) return fail(sys_error("rename", staged_, errno));
  // No exchange on this file system: the old tree steps aside first, and comes back should the
  // new one not take its place.
  const std::string old = work_.path() + "/old";
  if (::rename(modules_dir_.c_str(), old.c_str()) != 0) {
    return fail(sys_error("rename", modules_dir_, errno));
  }
  if (::rename(staged_.c_str(), modules_dir_.c_str()) != 0) {
    // The rename back may overwrite errno, so the first failure's value is kept for the message.
    const int e = errno;
    ::rename(old.c_str(), modules_dir_.c_str());
    return fail(sys_error("rename", staged_, e));
  }
  return {};
}

Result<> ModulesSwap::discard() {
  return work_.remove();
}

}  // namespace modules
