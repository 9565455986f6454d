/*
 * Opens the per-user repository cache and later decides whether it can still be written. When the
 * root cannot be made, open_module_cache() returns an object with an empty root, which in_use()
 * reports as no cache. The jobs share one object, so once cannot_be_written() sets left_aside_,
 * in_use() is false for all of them.
 */
#include "modules/module_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "modules/cache_trust.h"
#include "modules/git_source.h"
#include "platform/fs.h"
#include "platform/fs_dirs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace modules {

namespace log = platform::log;

namespace {

/// What a write of a small repository's worth into `dir` says: 0, or the errno that stopped it.
int write_probe(const std::string& dir) {
  // O_TMPFILE makes a file without a name that is gone once closed. Where the kernel or file
  // system lacks it, a file named after the process id stands in and is unlinked after the write.
  platform::UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  std::string name;
  if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    name = dir + "/.probe-" + std::to_string(::getpid());
    fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  }
  if (!fd.valid()) return errno;
  // Creating an empty file can succeed on a full disk, so 65536 bytes are written to bring out
  // ENOSPC or EDQUOT.
  const std::string block(64 * 1024, '\0');
  const int err = platform::fs::write_all(fd.get(), block);
  if (!name.empty()) ::unlink(name.c_str());
  return err;
}

}  // namespace

bool ModuleCache::cannot_be_written(std::string* warning) {
  warning->clear();
  if (left_aside_) return true;
  if (root_.empty()) return false;
  const int err = write_probe(root_);
  // Any other outcome, a probe that succeeded included, leaves the cache in use, and the job
  // reports its own error.
  if (err != ENOSPC && err != EDQUOT && err != EROFS) return false;
  left_aside_ = true;
  *warning = log::format("The module cache %s cannot be written (%s); fetching without it.",
                         {root_, platform::text::errno_text(err)});
  return true;
}

platform::Result<ModuleCache> open_module_cache() {
  const std::string root = cache_root();
  platform::Result<> made = root.empty() ? platform::fail("neither XDG_CACHE_HOME nor HOME is set")
                                         : platform::fs::make_dirs(root, 0700);
  if (!made) {
    log::warn("No cache of module repositories (%s); fetching every module afresh.",
              {made.error().text});
    return ModuleCache();
  }
  if (platform::Result<> trusted = check_cache_root(root); !trusted) {
    return platform::fail(
        log::format("[ERROR] The module cache %s is not safe to use: %s. Remove it, or set "
                    "XDG_CACHE_HOME to a folder of your own. Aborting.",
                    {root, trusted.error().text}));
  }
  return ModuleCache(root);
}

}  // namespace modules
