#pragma once
// The ISO 8601 times of credential helpers' output and token caches.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::aws {

/// "2026-01-02T03:04:05Z": a date, "T" (or a blank), a time with optional fraction of a second,
/// and "Z", "UTC" or an offset "+HH:MM" / "+HHMM" / "-HH:MM". Empty for anything else.
std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view text);

/// "2026-01-02T03:04:05Z" for `when`, whole seconds, UTC.
std::string format_iso8601(std::chrono::system_clock::time_point when);

}  // namespace platform::aws
