#pragma once
// The texts that describe how a child ended and why it could not start.

#include <string>

namespace platform::process {

/// The tool's name for signal `sig` ("interrupt", "killed", ...); "signal N" for numbers without
/// one.
std::string signal_name(int sig);

/// The failure text of a wait status from waitpid: "exit status N", or "signal: NAME" with
/// " (core dumped)" when a core was written. Empty for a normal exit with status 0.
std::string wait_status_error(int status);

}  // namespace platform::process
