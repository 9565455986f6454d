#pragma once
// The module fetch: rebuilds the modules directory from the Terrafile with `git clone`.

#include <map>
#include <string>

#include "platform/result.h"

namespace modules {

/// One module of the Terrafile.
struct Module {
  std::string source;   ///< git repository, passed to git unchanged
  std::string version;  ///< branch or tag, passed after "-b" unchanged; or a commit id
};

/// The Terrafile's modules by name.
using ModuleMap = std::map<std::string, Module>;

/// Where the fetch reads and writes, joined once by the caller.
struct ModuleFetch {
  std::string terrafile;            ///< absolute path of the Terrafile
  std::string modules_dir;          ///< the modules directory as joined (relative, as written)
  std::string modules_dir_setting;  ///< the tf_modules_dir setting it was joined from, for errors
  std::string working_directory;    ///< absolute; the fetch never removes it or a parent of it
  /// Absolute; the folder of the project file. The modules directory, links followed, lies inside.
  std::string project_root;
  /// Fetch through Terrafile.lock (the project's terrafile-lock key): every module at a recorded
  /// commit, in parallel through a per-user cache, swapped in whole.
  bool locked = false;
};

/// Rebuilds the modules directory from the Terrafile, holding the Terrafile's lock. Stops at the
/// first failure, and before anything is removed when a setting or an entry would make a command
/// act outside the modules directory; the error is the whole log line that ends the run (the lines
/// before it are logged already).
platform::Result<> fetch_modules(const ModuleFetch& fetch);

}  // namespace modules
