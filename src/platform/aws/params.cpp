#include "platform/aws/params.h"

namespace platform::aws {

void ParamChecks::min_length(std::string_view field, std::string_view value, std::size_t min) {
  if (value.size() >= min) return;
  problems_.push_back("minimum field size of " + std::to_string(min) + ", " + context_ + "." +
                      std::string(field) + ".");
}

void ParamChecks::min_value(std::string_view field, long value, long min) {
  if (value >= min) return;
  problems_.push_back("minimum field value of " + std::to_string(min) + ", " + context_ + "." +
                      std::string(field) + ".");
}

AwsResult<> ParamChecks::outcome() const {
  if (problems_.empty()) return {};
  std::string message = std::to_string(problems_.size()) + " validation error(s) found.\n";
  for (const std::string& problem : problems_) message += "- " + problem + "\n";
  return failed(Error{.code = "InvalidParameter", .message = std::move(message)});
}

}  // namespace platform::aws
