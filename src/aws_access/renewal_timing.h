#pragma once
// When the credentials of the per-run endpoint are renewed, what end it shows for them, and how
// long a failed renewal waits before it tries again: all from the credentials' own life.

#include <chrono>

namespace aws_access {

using TimePoint = std::chrono::system_clock::time_point;

/// When credentials got at `obtained` that end at `end` are renewed: once less than a third of
/// their life or 20 minutes is left, whichever is shorter.
TimePoint renewal_time(TimePoint obtained, TimePoint end);

/// The Expiration the endpoint serves: earlier than `end` by a tenth of the life, at most five
/// minutes, so that a client that refreshes only at Expiration never signs with credentials that
/// end on the way to AWS.
TimePoint served_expiration(TimePoint obtained, TimePoint end);

/// The wait after `failures` failed renewals in a row (1 or more) of credentials with `life`:
/// doubling from a thirtieth of the life (at least one second, at most ten), at most a sixth of
/// the life and two minutes.
std::chrono::milliseconds retry_delay(std::chrono::system_clock::duration life, int failures);

}  // namespace aws_access
