#pragma once
// Parameter checks made before anything is signed or sent; all failures reported together.

#include <string>
#include <string_view>
#include <vector>

#include "platform/aws/error.h"

namespace platform::aws {

/// Collects failed checks of one input record ("AssumeRoleInput").
class ParamChecks {
 public:
  explicit ParamChecks(std::string context) : context_(std::move(context)) {}

  /// Fails when `value` has fewer than `min` bytes: "minimum field size of MIN".
  void min_length(std::string_view field, std::string_view value, std::size_t min);
  /// Fails when `value` is below `min`: "minimum field value of MIN".
  void min_value(std::string_view field, long value, long min);

  /// Success when every check passed, else the error "InvalidParameter: N validation error(s)
  /// found.\n- CHECK, CONTEXT.FIELD.\n...".
  AwsResult<> outcome() const;

 private:
  std::string context_;
  std::vector<std::string> problems_;
};

}  // namespace platform::aws
