#pragma once
// The ISO 8601 times of credential helpers' output and token caches.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::aws {

/// The time `seconds` after the epoch, held within 2200-01-01 (UTC) and as long before: a time
/// point counts nanoseconds and ends in 2262, so a time read from outside (an expiration of
/// 9999-12-31) is range-checked here before it is converted, and a far-future one reads as the
/// latest, which is as good as never, and leaves room for arithmetic on it.
std::chrono::system_clock::time_point time_from_epoch_seconds(long long seconds);

/// "2026-01-02T03:04:05Z": a date, "T" (or a blank), a time with optional fraction of a second,
/// and "Z", "UTC" or an offset "+HH:MM" / "+HHMM" / "-HH:MM". Empty for anything else. The time is
/// held as time_from_epoch_seconds() holds it.
std::optional<std::chrono::system_clock::time_point> parse_iso8601(std::string_view text);

/// "2026-01-02T03:04:05Z" for `when`, whole seconds, UTC.
std::string format_iso8601(std::chrono::system_clock::time_point when);

}  // namespace platform::aws
