#pragma once
// The run's cache of bare repositories, shared by the jobs of the fetch step: where it is, and
// whether it can still take what the fetch writes.

#include <string>

#include "platform/result.h"

namespace modules {

class ModuleCache {
 public:
  /// No cache: every source is fetched into a repository of the run's own.
  ModuleCache() = default;
  explicit ModuleCache(std::string root) : root_(std::move(root)) {}

  /// Whether the sources go through the cache.
  bool in_use() const { return !root_.empty() && !left_aside_; }
  const std::string& root() const { return root_; }

  /// For a job whose step in the cache failed: whether the cache cannot take a write (its file
  /// system is full or read-only), in which case it is left aside for the rest of the run. The
  /// first caller to find that gets the one warning of the run to log (without its level), later
  /// ones an empty one.
  bool cannot_be_written(std::string* warning);

 private:
  std::string root_;
  bool left_aside_ = false;
};

/// The user's cache (cache_root()), made when missing: without one (no HOME, or it cannot be
/// made) the run goes without, after a warning. Fails with the line that ends the run when the
/// cache is there but not safe to use (check_cache_root()).
platform::Result<ModuleCache> open_module_cache();

}  // namespace modules
