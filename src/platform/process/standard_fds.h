#pragma once
// The three standard descriptors as a process must find them.

namespace platform::process {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, pipe or
/// socket opened later takes one of their numbers. Call it first thing in main.
void open_missing_standard_fds();

}  // namespace platform::process
