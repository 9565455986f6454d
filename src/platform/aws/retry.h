#pragma once
// Which failed attempts are tried again, how long to wait first, and the attempt loop itself.

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/aws/clients.h"
#include "platform/aws/error.h"

namespace platform::aws {

/// Marks an error made from an answer with HTTP status `status`: retryable (status 500 and up
/// except 501, RequestError, RequestTimeout, expired credentials, throttling), throttled (status
/// 429, 502, 503, 504 or a throttling code), expired_credentials (ExpiredToken,
/// ExpiredTokenException, RequestExpired) and, for 429 and 503, the seconds of a decimal
/// `retry_after` header.
void classify_answer(int status, std::string_view retry_after, Error* err);

/// The wait before retry `retry_index` (0, 1, 2): Retry-After's seconds when the error carries
/// them (at most 20), else 2^retry_index times a random whole number of milliseconds in [m, 2m -
/// 1], m = 500 when throttled and 30 otherwise.
std::chrono::milliseconds retry_delay(int retry_index, const Error& err);

/// Runs `attempt` (which reads the credentials, signs afresh, sends and reads the answer) until it
/// succeeds, fails with an error that is not retryable, or `max_retries` retries were made; waits
/// retry_delay() before each retry and expires `credentials` first after an expired-credentials
/// answer. The error returned is the last attempt's.
bool with_retries(int max_retries, CredentialsObject* credentials,
                  const std::function<bool(Error*)>& attempt, Error* err);

/// Test seams: the wait (default: sleeps) and the random source (default: a seeded generator,
/// inclusive bounds). Passing an empty function restores the default.
void set_sleep_for_tests(std::function<void(std::chrono::milliseconds)> sleep);
void set_random_for_tests(std::function<long(long low, long high)> random);

}  // namespace platform::aws
