#include "platform/aws/error.h"

namespace platform::aws {

std::string Error::text() const {
  std::string out = code + ": " + message;
  if (status) out += "\n\tstatus code: " + std::to_string(*status) + ", request id: " + request_id;
  if (cause) out += "\ncaused by: " + *cause;
  return out;
}

}  // namespace platform::aws
