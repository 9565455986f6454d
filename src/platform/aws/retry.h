#pragma once
// Which failed attempts are tried again, how long to wait first, and the attempt loop itself.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/aws/client_config.h"
#include "platform/aws/error.h"

namespace platform::aws {

/// How a failed attempt may go on; kept beside the error the user sees, never in it.
struct RetryHint {
  /// Whether the request may be tried again (transport failures, 5xx, throttling, ...).
  bool retryable = false;
  /// Whether the answer said the credentials expired (they are read afresh before a retry).
  bool expired_credentials = false;
  /// Whether throttling decided the back-off base.
  bool throttled = false;
  /// Seconds from a Retry-After header of a 429 or 503 answer, when it held a decimal integer.
  std::optional<long> retry_after_seconds{};
};

/// One failed attempt: the error it would report, and whether and when to try again.
struct AttemptFailure {
  Error error{};
  RetryHint retry{};
};

/// The hint for an answer with HTTP status `status` whose error has `code`: retryable (status 500
/// and up except 501, RequestError, RequestTimeout, expired credentials, throttling), throttled
/// (status 429, 502, 503, 504 or a throttling code), expired_credentials (ExpiredToken,
/// ExpiredTokenException, RequestExpired) and, for 429 and 503, the seconds of a decimal
/// `retry_after` header.
RetryHint classify_answer(int status, std::string_view code, std::string_view retry_after);

/// The wait before retry `retry_index` (0, 1, 2): Retry-After's seconds when the hint carries
/// them (at most 20), else 2^retry_index times a whole number of milliseconds from `random` in
/// [m, 2m - 1], m = 500 when throttled and 30 otherwise. An empty `random` is a seeded generator.
std::chrono::milliseconds retry_delay(int retry_index, const RetryHint& hint,
                                      const Random& random = Random());

/// Runs `attempt` (which reads the credentials, signs afresh, sends and reads the answer) until it
/// succeeds, fails in a way that is not retryable, or config.max_retries retries were made; waits
/// retry_delay() with config.sleep before each retry and expires config.credentials first after
/// an expired-credentials answer (which ends it when config.renewable_credentials is off). *err is
/// the last attempt's error.
bool with_retries(const ClientConfig& config, const std::function<bool(AttemptFailure*)>& attempt,
                  Error* err);

}  // namespace platform::aws
