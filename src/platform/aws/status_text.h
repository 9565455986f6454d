#pragma once
// The reason phrases of HTTP status codes, from the tool's own table (never the answer's).

#include <string>

namespace platform::aws {

/// "Not Found" for 404, "Too Many Requests" for 429, ...; empty for an unknown status.
std::string status_text(int status);

}  // namespace platform::aws
