#pragma once
// Error values of the AWS layer and their user-visible text.

#include <optional>
#include <string>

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

}  // namespace platform::aws
