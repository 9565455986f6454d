#pragma once
// Removing a directory tree from inside the tool, without following any symbolic link in it.

#include <string>

#include "platform/result.h"

namespace platform::fs {

/// Removes `path` and everything below it; a symbolic link is removed as a link, never followed.
/// A path that does not exist counts as removed. Fails with "remove PATH: ERRNO" naming the first
/// entry that could not be removed (the rest is still tried).
Result<> remove_tree(const std::string& path);

}  // namespace platform::fs
