#pragma once
// The module fetch keeps to the modules directory: settings and Terrafile entries that would make
// rm, mkdir or git act on anything else are refused before anything is removed, and so are
// module names that cannot be folders below it.

#include <string>

#include "modules/module_fetch.h"
#include "platform/result.h"

namespace modules {

/// Fails with the whole log line that ends the run when a setting or an entry would make a
/// command act outside the modules directory, or a module name cannot be a folder below it.
platform::Result<> check_fetch_is_safe(const ModuleFetch& fetch, const ModuleMap& modules);

/// Fails with the whole log line when the clone target of module `name`, followed through the
/// links that exist so far (a module cloned earlier may have committed one), leads outside the
/// modules directory `real_modules_dir`.
platform::Result<> check_clone_target_is_inside(const std::string& real_modules_dir,
                                                const std::string& name, const std::string& target);

/// `path` without the slashes at its end ("/" stays).
std::string without_trailing_slashes(std::string path);

}  // namespace modules
