#pragma once
// Terrafile.lock: the commit each module of the Terrafile was fetched at, beside the Terrafile.
// A YAML mapping from module name to its source, version and commit, sorted by name.

#include <map>
#include <string>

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

/// Reads the lock at `path`; a missing file is an empty lock. False with *err the error for the
/// the operator when the file cannot be read, is not a mapping of entries, holds a key twice, or
/// has an entry without a commit (or with one that is not a commit id).
bool read_module_lock(const std::string& path, ModuleLock* lock, std::string* err);

/// The lock's text: one entry per module, sorted by name.
bool encode_module_lock(const ModuleLock& lock, std::string* text, std::string* err);

}  // namespace modules
