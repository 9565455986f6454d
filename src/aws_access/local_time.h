#pragma once
// Times as the operator reads them in the log.

#include <chrono>
#include <string>

namespace aws_access {

/// The local time: "2026-12-21 21:03:34 CET".
std::string local_time(std::chrono::system_clock::time_point when);

}  // namespace aws_access
