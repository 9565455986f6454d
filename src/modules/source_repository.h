#pragma once
// The bare repository the modules of one source are fetched into and exported from: the source's
// cache repository, locked for the run and checked, or one of the run's own in its work directory
// (no cache, another run holds the cache's, or the cache cannot be written).

#include <string>

#include "modules/module_cache.h"
#include "modules/module_swap.h"
#include "platform/fs_lock.h"
#include "platform/result.h"

namespace modules {

class SourceRepository {
 public:
  /// `own_name` names the run's own repository, should the job need one.
  SourceRepository(ModuleCache& cache, ModulesSwap& swap, std::string own_name)
      : cache_(cache), swap_(swap), own_name_(std::move(own_name)) {}

  /// Takes the cache repository of `url` when the cache is in use and no other run holds it, else
  /// the run's own; *in_use tells that another run held it. Fails with the block's error message
  /// (naming `module`) when the cache repository is not safe to use or the own one cannot be had.
  platform::Result<> open(const std::string& url, const std::string& module, bool* in_use);

  /// Leaves the cache for the run's own repository, made empty for SHA-256 ids when `sha256`.
  /// Fails with the block's error message.
  platform::Result<> leave_cache(bool sha256);

  /// Makes the repository again, empty, for SHA-256 ids when `sha256`. Fails with the block's
  /// error message.
  platform::Result<> remake(bool sha256);

  const std::string& path() const { return path_; }
  /// Whether it is the cache's repository.
  bool cached() const { return cached_; }
  /// Whether it was made in this run, so that every object it holds was checked as it entered.
  bool fresh() const { return fresh_; }
  /// Says that a clone of this run was made the repository (adopt_clone()).
  void made_by_clone() { fresh_ = true; }

 private:
  platform::Result<> open_own();

  ModuleCache& cache_;
  ModulesSwap& swap_;
  std::string own_name_;
  std::string path_;
  platform::fs::ExclusiveFileLock lock_;  ///< holds the cache repository's lock while the job lasts
  bool cached_ = false;
  bool fresh_ = false;
};

}  // namespace modules
