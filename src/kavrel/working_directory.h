#pragma once
// The working directory as the run sees it, read once where a step needs it. The "../" prefixes
// that lead from it up to the project root or the account directory are platform::fs::parent_dirs.

#include <string>

namespace kavrel {

/// The logical working directory; ends the run when it cannot be read.
std::string working_directory_or_stop();

}  // namespace kavrel
