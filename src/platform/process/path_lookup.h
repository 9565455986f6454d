#pragma once
// Finding the program that a command name stands for.

#include <string>

#include "platform/result.h"

namespace platform::process {

/// Where `name` is run from. A name holding "/" is taken as it is. A bare name is searched in the
/// entries of PATH in order (an empty entry is the current directory): the first candidate, the
/// entry joined with the name and cleaned, that is not a directory (links followed) and has any
/// execute bit wins. When none does (also for an unset or empty PATH) it fails with
/// `exec: "NAME": executable file not found in $PATH`.
Result<std::string> look_path(const std::string& name);

}  // namespace platform::process
