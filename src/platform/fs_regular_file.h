#pragma once
// Files that must be plain files: opened without blocking and without following a link where the
// caller says so, and refused when they are anything else (a FIFO, a device, a directory), before a
// byte is read. For the records the tool keeps beside its own files and the programs it checks.

#include <cstddef>
#include <string>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace platform::fs {

/// Whether a symbolic link at the path itself is followed.
enum class Links { follow, refuse };

/// Opens `path` for reading. Fails with "open PATH: ERRNO", "open PATH: is a symbolic link" (with
/// Links::refuse) or "open PATH: not a regular file" (PATH with its control characters escaped).
Result<UniqueFd> open_regular_file(const std::string& path, Links links);

/// The whole of the regular file at `path`, refusing a link there. A file larger than `limit`
/// bytes fails with "read PATH: larger than LIMIT bytes" before it is read.
Result<std::string> read_regular_file(const std::string& path, std::size_t limit);

}  // namespace platform::fs
