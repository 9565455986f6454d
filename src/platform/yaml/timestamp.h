#pragma once
// The YAML 1.1 timestamp forms that plain scalars resolve to.

#include <string_view>

namespace platform::yaml {

/// True for "YYYY-M-D", "YYYY-M-DTh:m:s[.f]Z" (also with "t"), "YYYY-M-D h:m:s[.f]", where M, D,
/// h, m, s have one or two digits, f one to nine, Z is "Z" or "+hh:mm"/"-hh:mm", and the date and
/// the time of day exist.
bool is_timestamp(std::string_view s);

}  // namespace platform::yaml
