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
    if (value > (LONG_MAX - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  *out = negative ? -value : value;
  return true;
}

/// A server may ask for any wait; a longer one than this is cut to it, so a run never sleeps for
/// long on one answer.
constexpr long kMaxRetryAfterSeconds = 20;

std::mutex seams_mutex;
std::function<void(std::chrono::milliseconds)> sleep_seam;
std::function<long(long, long)> random_seam;

void wait(std::chrono::milliseconds delay) {
  std::function<void(std::chrono::milliseconds)> sleep;
  {
    std::lock_guard<std::mutex> lock(seams_mutex);
    sleep = sleep_seam;
  }
  if (sleep) {
    sleep(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
}

long random_between(long low, long high) {
  std::lock_guard<std::mutex> lock(seams_mutex);
  if (random_seam) return random_seam(low, high);
  static std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<long>(low, high)(generator);
}

}  // namespace

void classify_answer(int status, std::string_view retry_after, Error* err) {
  const bool throttled = status == 429 || status == 502 || status == 503 || status == 504 ||
                         throttling_code(err->code);
  const bool expired = expired_code(err->code);
  const bool server_fault = status >= 500 && status != 501;
  const bool retried_code = one_of(err->code, {"RequestError", "RequestTimeout"});
  err->throttled = throttled;
  err->expired_credentials = expired;
  err->retryable = status != 501 && (server_fault || retried_code || expired || throttled);
  err->retry_after_seconds.reset();
  long seconds = 0;
  if ((status == 429 || status == 503) && parse_seconds(retry_after, &seconds)) {
    err->retry_after_seconds = seconds;
  }
}

std::chrono::milliseconds retry_delay(int retry_index, const Error& err) {
  if (err.retry_after_seconds) {
    return std::chrono::seconds(std::clamp(*err.retry_after_seconds, 0L, kMaxRetryAfterSeconds));
  }
  const long base = err.throttled ? 500 : 30;
  const int doublings = std::clamp(retry_index, 0, 30);
  return std::chrono::milliseconds(random_between(base, 2 * base - 1) << doublings);
}

bool with_retries(int max_retries, CredentialsObject* credentials,
                  const std::function<bool(Error*)>& attempt, Error* err) {
  for (int retry = 0;; ++retry) {
    if (attempt(err)) return true;
    if (!err->retryable || retry >= max_retries) return false;
    if (err->expired_credentials && credentials != nullptr) credentials->expire();
    wait(retry_delay(retry, *err));
  }
}

void set_sleep_for_tests(std::function<void(std::chrono::milliseconds)> sleep) {
  std::lock_guard<std::mutex> lock(seams_mutex);
  sleep_seam = std::move(sleep);
}

void set_random_for_tests(std::function<long(long low, long high)> random) {
  std::lock_guard<std::mutex> lock(seams_mutex);
  random_seam = std::move(random);
}

}  // namespace platform::aws
