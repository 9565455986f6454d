#pragma once
// What an STS or S3 client is made from: credentials, region, retry limit, time limits, the
// caller's user agent, and the clock, wait and random source its requests use (tests pass their
// own; empty ones are the real ones).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/aws/credentials.h"

namespace platform::aws {

/// Time limits of every attempt of a request. Each one that runs out fails the attempt as a
/// transport failure, which is retried. Four attempts of a request that never gets an answer end
/// within about a minute.
struct Timeouts {
  std::chrono::milliseconds connect{5000};   ///< to open the connection (TCP, and TLS with it)
  std::chrono::milliseconds stall{10000};    ///< without a byte coming or going (whole seconds)
  std::chrono::milliseconds attempt{14000};  ///< for the whole exchange, however it trickles
};

using Clock = std::function<std::chrono::system_clock::time_point()>;
using Sleep = std::function<void(std::chrono::milliseconds)>;
/// A whole number in [low, high], both included.
using Random = std::function<long(long low, long high)>;

struct ClientConfig {
  std::shared_ptr<CredentialsObject> credentials{};
  std::string region{};  ///< passed unchanged, also when empty
  int max_retries = 3;
  Timeouts timeouts{};
  std::string user_agent{};  ///< sent as User-Agent when not empty
  /// False for credentials that reading again cannot renew (a kept session): an expired-credentials
  /// answer then ends the request at once instead of being retried with the same values.
  bool renewable_credentials = true;
  Clock clock{};    ///< dates each signature; empty: the system clock
  Sleep sleep{};    ///< waits before a retry; empty: sleeps
  Random random{};  ///< jitters the back-off; empty: a seeded generator
};

}  // namespace platform::aws
