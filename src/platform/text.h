#pragma once
// Text forms shared by every layer: Go-style %q quoting, the system error texts
// ("open PATH: no such file or directory") that the tool shows, UTF-8 decoding and the small
// byte-wise helpers (lower case, trimming, hex) that protocols and file formats need.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

/// Double-quoted, backslash-escaped form of `s` (the %q placeholder): printable Unicode is kept,
/// control characters use \a \b \f \n \r \t \v or \xNN, other non-printables \uNNNN or \UNNNNNNNN,
/// and bytes that are not valid UTF-8 are written as \xNN.
std::string quote(std::string_view s);

/// `s` with its control characters written as escapes, the way `quote` writes them, except the
/// bytes listed in `keep`: the C0 bytes and DEL (\n, \r, \t, \x1b, ...; DEL as \x7f), the C1
/// controls U+0080 to U+009F (\u009b), and the bytes 0x80 to 0x9f that begin no UTF-8 sequence
/// (\x9b). Every other byte, backslashes included, stays as it is, so a text without control
/// characters comes back unchanged.
std::string escape_controls(std::string_view s, std::string_view keep = {});

/// The tool's own English text for an errno value, first letter in lower case
/// ("no such file or directory"); "errno N" for numbers without a text. Locale-independent.
std::string errno_text(int err);

/// "OP PATH: ERRNO" with the path's control characters escaped, e.g. sys_error("open", "/x",
/// ENOENT) == "open /x: no such file or directory".
std::string sys_error(std::string_view op, std::string_view path, int err);

/// Decodes one UTF-8 sequence at the start of `s` (which must not be empty). Returns its length
/// (1 to 4) and sets *cp, or 0 when the first byte does not begin a valid sequence (stray
/// continuation byte, truncated or overlong sequence, encoded surrogate, value above U+10FFFF).
std::size_t decode_utf8(std::string_view s, char32_t* cp);

/// True when `s` is well-formed UTF-8 throughout, by decode_utf8's rules.
bool is_valid_utf8(std::string_view s);

/// `s` with A-Z turned into a-z and every other byte kept: locale-independent, for names that
/// protocols compare without case (header names, hosts, regions).
std::string ascii_lower(std::string_view s);

/// The white space that trim() removes: blank, tab, line feed, carriage return, vertical tab and
/// form feed (the C locale's isspace set).
inline constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

/// `s` without leading and trailing kWhiteSpace.
std::string_view trim(std::string_view s);

/// The lines of `text`, split at each line feed, without it: a last line without a line feed
/// counts, a line feed at the very end starts no further (empty) line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// Lower-case hex of arbitrary bytes, two digits per byte.
std::string hex(std::string_view bytes);

}  // namespace platform::text
