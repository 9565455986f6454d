#pragma once
// Directories made with their missing parents.

#include <sys/types.h>

#include <string>

#include "platform/result.h"

namespace platform::fs {

/// Makes `dir` and each missing directory above it with permission bits `mode` (the umask
/// applies). A path that exists already counts as made: what stands there is for the caller's next
/// step to use or refuse. An empty path names nothing to make. Fails with "mkdir PATH: ERRNO"
/// naming the directory that could not be made.
Result<> make_dirs(const std::string& dir, mode_t mode = 0777);

}  // namespace platform::fs
