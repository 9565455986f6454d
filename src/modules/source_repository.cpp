/*
 * Settles which directory a source's job uses as its bare repository and empties it on request.
 * open() chooses the path, and for a cache repository also takes its lock; it does not set fresh_,
 * which is left to remake() or made_by_clone(). leave_cache() swaps a cache path for the run's
 * own. remake() works on whatever path_ names at that moment, so a path has to be chosen first.
 */
#include "modules/source_repository.h"

#include "modules/bare_repository.h"
#include "modules/cache_trust.h"
#include "modules/git_source.h"
#include "platform/fs_remove_tree.h"
#include "platform/log.h"

namespace modules {

using platform::fail;
using platform::Result;

Result<> SourceRepository::open(const std::string& url, const std::string& module, bool* in_use) {
  *in_use = false;
  if (!cache_.in_use()) return open_own();
  const std::string name = cache_repo_name(url);
  const std::string repo = cache_.root() + "/" + name;
  // The name's last four characters give way to ".lock": `abc.git` is locked through `abc.lock`.
  // That file lies beside the repository, so remake() can delete the tree without removing the
  // lock.
  const std::string lock_file = cache_.root() + "/" + name.substr(0, name.size() - 4) + ".lock";
  Result<bool> locked =
      lock_.open_or_create(lock_file).and_then([this] { return lock_.try_lock(); });
  if (!locked || !*locked) {
    lock_.release();
    *in_use = true;
    return open_own();
  }
  if (Result<> trusted = check_cache_repository(repo); !trusted) {
    lock_.release();
    return fail(platform::log::format(
        "Module %q: the cache repository %s is not safe to use: %s. Remove it, or set "
        "XDG_CACHE_HOME to a folder of your own.",
        {module, repo, trusted.error().text}));
  }
  path_ = repo;
  cached_ = true;
  return {};
}

Result<> SourceRepository::leave_cache(bool sha256) {
  lock_.release();
  cached_ = false;
  // path_ must point away from the cache before remake() runs, because remake() deletes the tree
  // at path_ and the cache's lock has just been given up.
  if (Result<> own = open_own(); !own) return own;
  return remake(sha256);
}

Result<> SourceRepository::open_own() {
  Result<std::string> dir = swap_.scratch("r/" + own_name_);
  if (!dir) return tl::unexpected(dir.error());
  path_ = *dir + "/repo.git";
  return {};
}

Result<> SourceRepository::remake(bool sha256) {
  if (platform::Result<> gone = platform::fs::remove_tree(path_); !gone) return gone;
  if (Result<> made = make_bare_repository(path_, sha256); !made) return made;
  // Set only once both steps succeeded; SourceJob skips its verify state for a fresh repository.
  fresh_ = true;
  return {};
}

}  // namespace modules
