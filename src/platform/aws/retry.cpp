/*
 * Decides whether a failed attempt is repeated and how long to wait first. with_retries runs the
 * attempt, which fills in a hint, for HTTP answers by way of classify_answer; retry_delay turns
 * that hint into a wait, from the server's own figure or from a random backoff that doubles. The
 * fallback random generator is shared by its callers across threads and guarded by a lock.
 */
#include "platform/aws/retry.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace platform::aws {
namespace {

bool one_of(const std::string& code, std::initializer_list<std::string_view> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool throttling_code(const std::string& code) {
  return one_of(code, {"ProvisionedThroughputExceededException", "Throttling",
                       "ThrottlingException", "RequestLimitExceeded", "RequestThrottled",
                       "LimitExceededException", "TooManyRequestsException"});
}

bool expired_code(const std::string& code) {
  return one_of(code, {"ExpiredToken", "ExpiredTokenException", "RequestExpired"});
}

/// A decimal integer, optionally signed; nothing else (no blanks, no fraction, no date).
bool parse_seconds(std::string_view text, long* out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication, since signed overflow is undefined; a number too large for
    // long is refused, not cut.
    if (value > (LONG_MAX - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  *out = negative ? -value : value;
  return true;
}

/// A server may ask for any wait; a longer one than this is cut to it, so a run never sleeps for
/// long on one answer.
constexpr long kMaxRetryAfterSeconds = 20;

long seeded_random(long low, long high) {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_int_distribution<long>(low, high)(generator);
}

}  // namespace

RetryHint classify_answer(int status, std::string_view code, std::string_view retry_after) {
  const std::string text(code);
  RetryHint hint;
  hint.throttled =
      status == 429 || status == 502 || status == 503 || status == 504 || throttling_code(text);
  hint.expired_credentials = expired_code(text);
  const bool server_fault = status >= 500 && status != 501;
  const bool retried_code = one_of(text, {"RequestError", "RequestTimeout"});
  // 501 stays final even with a retryable code, while a 400 with "ExpiredToken" is retried.
  hint.retryable =
      status != 501 && (server_fault || retried_code || hint.expired_credentials || hint.throttled);
  long seconds = 0;
  // A Retry-After given as a date fails to parse, which leaves the backoff in charge.
  if ((status == 429 || status == 503) && parse_seconds(retry_after, &seconds)) {
    hint.retry_after_seconds = seconds;
  }
  return hint;
}

std::chrono::milliseconds retry_delay(int retry_index, const RetryHint& hint,
                                      const Random& random) {
  if (hint.retry_after_seconds) {
    return std::chrono::seconds(std::clamp(*hint.retry_after_seconds, 0L, kMaxRetryAfterSeconds));
  }
  const long base = hint.throttled ? 500 : 30;
  const int doublings = std::clamp(retry_index, 0, 30);
  // The default ranges of successive retries do not overlap: 30 to 59 ms, then 60 to 118, then 120
  // to 236. Throttled answers start at 500 to 999.
  const long jittered = random ? random(base, 2 * base - 1) : seeded_random(base, 2 * base - 1);
  return std::chrono::milliseconds(jittered << doublings);
}

bool with_retries(const ClientConfig& config, const std::function<bool(AttemptFailure*)>& attempt,
                  Error* err) {
  for (int retry = 0;; ++retry) {
    AttemptFailure failure;
    if (attempt(&failure)) return true;
    *err = std::move(failure.error);
    // With max_retries at 2 the attempt runs at most three times. *err keeps the latest failure,
    // even if a later attempt succeeds.
    if (!failure.retry.retryable || retry >= config.max_retries) return false;
    // Keys that cannot be renewed would only be refused again.
    if (failure.retry.expired_credentials && !config.renewable_credentials) return false;
    if (failure.retry.expired_credentials && config.credentials != nullptr) {
      config.credentials->expire();
    }
    const std::chrono::milliseconds delay = retry_delay(retry, failure.retry, config.random);
    if (config.sleep) {
      config.sleep(delay);
    } else {
      std::this_thread::sleep_for(delay);
    }
  }
}

}  // namespace platform::aws
