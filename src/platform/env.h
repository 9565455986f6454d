#pragma once
// Reading the process environment. The tool treats an unset variable and an empty one alike, so
// one lookup serves every reader.

#include <string>

namespace platform::env {

/// The value of the environment variable `name`; empty when it is unset.
std::string get(const char* name);

}  // namespace platform::env
