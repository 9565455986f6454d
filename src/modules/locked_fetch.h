#pragma once
// The locked module fetch: every module at the commit its Terrafile.lock entry names (resolved
// and recorded when it has none), fetched shallow, side by side and through a per-user cache, into
// a new modules directory that replaces the old one only when every module is there.

#include <map>
#include <string>

#include "modules/module_fetch.h"
#include "platform/result.h"

namespace modules {

/// Rebuilds `modules_dir` (relative to the working directory, checked by the caller) from
/// `modules` and the lock at `lock_path`, which it brings up to date; the caller holds the
/// Terrafile's lock. On any failure or interrupt the old modules directory and the lock stay as
/// they were, and the error is the whole log line that ends the run.
platform::Result<> fetch_locked(const std::map<std::string, Module>& modules,
                                const std::string& modules_dir, const std::string& lock_path);

}  // namespace modules
