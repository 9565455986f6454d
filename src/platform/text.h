#pragma once
// Text forms shared by every layer: Go-style %q quoting and the system error texts
// ("open PATH: no such file or directory") that the tool shows.

#include <string>
#include <string_view>

namespace platform::text {

/// Double-quoted, backslash-escaped form of `s` (the %q placeholder): printable Unicode is kept,
/// control characters use \a \b \f \n \r \t \v or \xNN, other non-printables \uNNNN or \UNNNNNNNN,
/// and bytes that are not valid UTF-8 are written as \xNN.
std::string quote(std::string_view s);

/// The tool's own English text for an errno value, first letter in lower case
/// ("no such file or directory"); "errno N" for numbers without a text. Locale-independent.
std::string errno_text(int err);

/// "OP PATH: ERRNO", e.g. sys_error("open", "/x", ENOENT) == "open /x: no such file or directory".
std::string sys_error(std::string_view op, std::string_view path, int err);

}  // namespace platform::text
