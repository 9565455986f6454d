#pragma once
// What a credential helper (a profile's credential_process) must print: one JSON object with
// Version 1, AccessKeyId, SecretAccessKey and optionally SessionToken and Expiration.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/aws/credentials.h"
#include "platform/result.h"

namespace platform::aws {

/// The most output a credential helper may print; more ends it.
inline constexpr std::size_t kProcessOutputLimit = 64 * 1024;

/// The longest a credential helper may run.
inline constexpr std::chrono::seconds kProcessTimeLimit{60};

/// Credentials that expire sooner than this would end in the middle of the run: refused.
inline constexpr std::chrono::minutes kProcessCredentialsShortest{1};

/// Reads a helper's output. Fails, saying why without quoting the output (it holds secrets), on
/// output that is not one JSON object, a Version other than the number 1, a missing or empty
/// AccessKeyId or SecretAccessKey, a value of the wrong type, a credential value holding a control
/// character, an Expiration that is no ISO 8601 time or lies less than kProcessCredentialsShortest
/// after `now`. A far-future Expiration is simply not soon.
Result<Credentials> parse_process_credentials(std::string_view output,
                                              std::chrono::system_clock::time_point now);

}  // namespace platform::aws
