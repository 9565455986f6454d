#pragma once
// Paths of the project tree as the run sees it: the working directory, and the "../" prefixes
// that lead from it up to the project root or the account directory.

#include <cstdint>
#include <string>

/// "../" repeated `count` times (empty for zero or less). More repetitions than a path can have
/// components only name the root again, so the count is capped there: the path stays the same
/// after cleaning while a huge count cannot exhaust memory.
std::string parent_dirs(std::int64_t count);

/// The logical working directory; ends the run when it cannot be read.
std::string working_directory_or_stop();
