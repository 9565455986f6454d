#pragma once
// Terrafile.lock: the commit each module of the Terrafile was fetched at, beside the Terrafile.
// A YAML mapping from module name to its source, version and commit, sorted by name.

#include <map>
#include <string>

#include "platform/result.h"

namespace modules {

/// What one module was locked at.
struct LockEntry {
  std::string source;
  std::string version;
  std::string commit;

  bool operator==(const LockEntry&) const = default;
};

using ModuleLock = std::map<std::string, LockEntry>;

/// The lock file's path beside the Terrafile at `terrafile`.
std::string lock_path_for(const std::string& terrafile);

/// Reads the lock at `path`; a missing file is an empty lock. Fails with the error for the operator
/// when the file cannot be read, is not a mapping of entries, holds a key twice, or has an entry
/// without a commit (or with one that is not a commit id).
platform::Result<ModuleLock> read_module_lock(const std::string& path);

/// The lock's text: one entry per module, sorted by name.
platform::Result<std::string> encode_module_lock(const ModuleLock& lock);

}  // namespace modules
