#include "platform/aws/error.h"

#include "platform/text.h"

namespace platform::aws {

// Code and request id come from AWS's answers and are one line each: their control characters are
// escaped. Messages are escaped where outside text enters them, as a message may lay out lines of
// its own.
std::string Error::text() const {
  std::string out = text::escape_controls(code) + ": " + message;
  if (status) {
    out += "\n\tstatus code: " + std::to_string(*status) +
           ", request id: " + text::escape_controls(request_id);
  }
  if (cause) out += "\ncaused by: " + *cause;
  return out;
}

}  // namespace platform::aws
