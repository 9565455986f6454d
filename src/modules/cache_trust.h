#pragma once
// Whether a folder of the module cache can be trusted. What a cache repository holds is exported
// as the modules' files, and git runs there as the operator, so the cache's folders must be the
// operator's own and writable by nobody else, as ssh asks of its files.

#include <string>

#include "platform/result.h"

namespace modules {

/// Checks the cache root `root` and its parent, the tool's own folder above it, on their open
/// descriptors: each must be a directory, not a link,
/// owned by the effective user and writable by neither group nor others. A folder of the user's
/// own that is empty but too open is made private (0700) first. The error text is the reason
/// alone ("it belongs to uid N", "its folder PATH can be written by others (mode 0777)",
/// "open PATH: ERRNO").
platform::Result<> check_cache_root(const std::string& root);

/// Checks the cache repository `dir` the same way (without making or changing anything); a
/// repository that does not exist yet passes, as the fetch makes it.
platform::Result<> check_cache_repository(const std::string& dir);

}  // namespace modules
