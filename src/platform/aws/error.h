#pragma once
// Error values of the AWS layer and their user-visible text.

#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"

namespace platform::aws {

/// A failed AWS operation: code and message, the status line when AWS answered, an optional cause.
struct Error {
  std::string code{};
  std::string message{};
  /// Set when the failure is an answer from AWS: adds "\n\tstatus code: N, request id: ID".
  std::optional<int> status{};
  std::string request_id{};
  /// Text of the underlying error: adds "\ncaused by: CAUSE".
  std::optional<std::string> cause{};

  /// "CODE: MESSAGE[\n\tstatus code: N, request id: ID][\ncaused by: CAUSE]"
  std::string text() const;
};

/// An AWS operation's value, or the Error it failed with.
template <class T = void>
using AwsResult = platform::Result<T, Error>;

/// The failed side of an AwsResult, for `return failed(err)`.
inline tl::unexpected<Error> failed(Error err) {
  return tl::unexpected<Error>(std::move(err));
}

}  // namespace platform::aws
