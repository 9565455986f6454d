#include "platform/aws/retry.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_credentials.h"

namespace platform::aws {
namespace {

using std::chrono::milliseconds;

TEST(Retry, DecisionTable) {
  struct Case {
    int status;
    const char* code;
    bool retryable, throttled, expired;
  };
  const Case cases[] = {
      {500, "InternalError", true, false, false},
      {500, "", true, false, false},
      {501, "NotImplemented", false, false, false},
      {501, "Throttling", false, true, false},
      {502, "BadGateway", true, true, false},
      {503, "ServiceUnavailable", true, true, false},
      {504, "GatewayTimeout", true, true, false},
      {505, "", true, false, false},
      {429, "TooManyRequests", true, true, false},
      {400, "Throttling", true, true, false},
      {400, "ThrottlingException", true, true, false},
      {400, "ProvisionedThroughputExceededException", true, true, false},
      {400, "RequestLimitExceeded", true, true, false},
      {400, "RequestThrottled", true, true, false},
      {400, "LimitExceededException", true, true, false},
      {400, "TooManyRequestsException", true, true, false},
      {400, "RequestTimeout", true, false, false},
      {408, "RequestTimeout", true, false, false},
      {400, "RequestError", true, false, false},
      {400, "ExpiredToken", true, false, true},
      {400, "ExpiredTokenException", true, false, true},
      {403, "RequestExpired", true, false, true},
      {400, "InvalidParameter", false, false, false},
      {403, "AccessDenied", false, false, false},
      {403, "SignatureDoesNotMatch", false, false, false},
      {404, "NoSuchBucket", false, false, false},
      {409, "BucketAlreadyExists", false, false, false},
      {301, "BucketRegionError", false, false, false},
      {400, "SerializationError", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    const RetryHint hint = classify_answer(c.status, c.code, "");
    EXPECT_EQ(hint.retryable, c.retryable);
    EXPECT_EQ(hint.throttled, c.throttled);
    EXPECT_EQ(hint.expired_credentials, c.expired);
  }
}

TEST(Retry, RetryAfter) {
  struct Case {
    int status;
    const char* header;
    std::optional<long> seconds;
  };
  const Case cases[] = {
      {429, "7", 7},
      {503, "0", 0},
      {503, "+3", 3},
      {503, "-2", -2},
      {500, "7", {}},
      {502, "7", {}},
      {429, "1.5", {}},
      {429, " 7", {}},
      {429, "Wed, 21 Oct 2015 07:28:00 GMT", {}},
      {429, "", {}},
      {429, "99999999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " '" + c.header + "'");
    EXPECT_EQ(classify_answer(c.status, "", c.header).retry_after_seconds, c.seconds);
  }
}

const Random lowest = [](long low, long) { return low; };
const Random highest = [](long, long high) { return high; };

TEST(RetryDelays, BoundsPerRetry) {
  struct Case {
    bool throttled;
    int retry;
    long low, high;
  };
  const Case cases[] = {
      {false, 0, 30, 59},  {false, 1, 60, 118},   {false, 2, 120, 236},
      {true, 0, 500, 999}, {true, 1, 1000, 1998}, {true, 2, 2000, 3996},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.retry) + (c.throttled ? " throttled" : ""));
    const RetryHint hint{.throttled = c.throttled};
    EXPECT_EQ(retry_delay(c.retry, hint, lowest), milliseconds(c.low));
    EXPECT_EQ(retry_delay(c.retry, hint, highest), milliseconds(c.high));
  }
  for (int i = 0; i < 200; ++i) {
    const milliseconds d = retry_delay(1, RetryHint{});
    EXPECT_GE(d.count(), 60);
    EXPECT_LE(d.count(), 118);
    EXPECT_EQ(d.count() % 2, 0);
  }
}

TEST(RetryDelays, RetryAfterReplacesBackOff) {
  RetryHint err{.throttled = true, .retry_after_seconds = 4};
  EXPECT_EQ(retry_delay(2, err), std::chrono::seconds(4));
  err.retry_after_seconds = -5;
  EXPECT_EQ(retry_delay(0, err), milliseconds(0));
  for (long asked : {20L, 21L, 99999999L}) {
    err.retry_after_seconds = asked;
    EXPECT_EQ(retry_delay(0, err), std::chrono::seconds(20)) << asked;
  }
}

using test_support::CountingProvider;

class RetryLoop : public ::testing::Test {
 protected:
  /// Runs the loop over the given attempt outcomes (nullopt: success); returns attempts made.
  int run(std::vector<std::optional<AttemptFailure>> outcomes, bool* ok, Error* err,
          bool renewable = true) {
    ClientConfig config{.credentials = credentials, .max_retries = 3};
    config.renewable_credentials = renewable;
    config.sleep = [this](milliseconds d) { waits.push_back(d); };
    config.random = lowest;
    int attempts = 0;
    *ok = with_retries(
        config,
        [&](AttemptFailure* failure) {
          Credentials c;
          credentials->get(&c, &failure->error);
          const std::optional<AttemptFailure>& outcome = outcomes.at(attempts++);
          if (!outcome) return true;
          *failure = *outcome;
          return false;
        },
        err);
    return attempts;
  }

  std::vector<milliseconds> waits;
  std::shared_ptr<CountingProvider> provider = std::make_shared<CountingProvider>();
  std::shared_ptr<CredentialsObject> credentials = std::make_shared<CredentialsObject>(provider);
};

AttemptFailure retryable(const char* code, bool throttled = false) {
  return AttemptFailure{.error = {.code = code},
                        .retry = {.retryable = true, .throttled = throttled}};
}

TEST_F(RetryLoop, AtMostFourAttemptsAndTheLastErrorWins) {
  bool ok = true;
  Error err;
  EXPECT_EQ(run({retryable("A"), retryable("B"), retryable("C"), retryable("D")}, &ok, &err), 4);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err.code, "D");
  EXPECT_EQ(waits,
            (std::vector<milliseconds>{milliseconds(30), milliseconds(60), milliseconds(120)}));
}

TEST_F(RetryLoop, SucceedsAfterThrottling) {
  bool ok = false;
  Error err;
  EXPECT_EQ(run({retryable("Throttling", true), std::nullopt}, &ok, &err), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(500)});
}

TEST_F(RetryLoop, NotRetryableStopsAtOnce) {
  bool ok = true;
  Error err;
  EXPECT_EQ(run({AttemptFailure{.error = {.code = "AccessDenied"}}, std::nullopt}, &ok, &err), 1);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(waits.empty());
}

TEST_F(RetryLoop, ExpiredCredentialsAreReadAgain) {
  const AttemptFailure expired{.error = {.code = "ExpiredToken"},
                               .retry = {.retryable = true, .expired_credentials = true}};
  bool ok = false;
  Error err;
  EXPECT_EQ(run({expired, retryable("InternalError"), std::nullopt}, &ok, &err), 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(provider->reads, 2);
}

TEST_F(RetryLoop, ExpiredCredentialsThatCannotBeRenewedEndTheRequest) {
  const AttemptFailure expired{.error = {.code = "ExpiredToken"},
                               .retry = {.retryable = true, .expired_credentials = true}};
  bool ok = true;
  Error err;
  EXPECT_EQ(run({expired, std::nullopt}, &ok, &err, false), 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err.code, "ExpiredToken");
  EXPECT_TRUE(waits.empty());
  // Other retryable failures still are retried.
  EXPECT_EQ(run({retryable("InternalError"), std::nullopt}, &ok, &err, false), 2);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace platform::aws
