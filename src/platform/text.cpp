/*
 * Renders bytes, paths and errno values as text for messages, and holds the UTF-8, trimming and
 * line-splitting helpers beside that. decode_utf8 is the base: quote, escape_controls and
 * is_valid_utf8 step through their input by the length it returns and treat 0 as a byte that
 * starts no valid sequence. quote gives a double-quoted, escaped form, while escape_controls
 * leaves text as it is apart from control characters. sys_error joins escape_controls and
 * errno_text into one message. There is no shared mutable state, but trim and split_lines return
 * views into the caller's text, which must outlive them.
 */
#include "platform/text.h"

#include <cstdint>
#include <iterator>

#include "platform/text_printable.h"

namespace platform::text {
namespace {

// English texts of the C library (glibc 2.36) for errno values 1 to 132, first letter in lower
// case, kept here so that the texts do not follow the locale. Gaps read "errno N".
constexpr const char* kErrnoTexts[] = {
    /*   0 */ nullptr,
    /*   1 */ "operation not permitted",
    /*   2 */ "no such file or directory",
    /*   3 */ "no such process",
    /*   4 */ "interrupted system call",
    /*   5 */ "input/output error",
    /*   6 */ "no such device or address",
    /*   7 */ "argument list too long",
    /*   8 */ "exec format error",
    /*   9 */ "bad file descriptor",
    /*  10 */ "no child processes",
    /*  11 */ "resource temporarily unavailable",
    /*  12 */ "cannot allocate memory",
    /*  13 */ "permission denied",
    /*  14 */ "bad address",
    /*  15 */ "block device required",
    /*  16 */ "device or resource busy",
    /*  17 */ "file exists",
    /*  18 */ "invalid cross-device link",
    /*  19 */ "no such device",
    /*  20 */ "not a directory",
    /*  21 */ "is a directory",
    /*  22 */ "invalid argument",
    /*  23 */ "too many open files in system",
    /*  24 */ "too many open files",
    /*  25 */ "inappropriate ioctl for device",
    /*  26 */ "text file busy",
    /*  27 */ "file too large",
    /*  28 */ "no space left on device",
    /*  29 */ "illegal seek",
    /*  30 */ "read-only file system",
    /*  31 */ "too many links",
    /*  32 */ "broken pipe",
    /*  33 */ "numerical argument out of domain",
    /*  34 */ "numerical result out of range",
    /*  35 */ "resource deadlock avoided",
    /*  36 */ "file name too long",
    /*  37 */ "no locks available",
    /*  38 */ "function not implemented",
    /*  39 */ "directory not empty",
    /*  40 */ "too many levels of symbolic links",
    /*  41 */ nullptr,
    /*  42 */ "no message of desired type",
    /*  43 */ "identifier removed",
    /*  44 */ "channel number out of range",
    /*  45 */ "level 2 not synchronized",
    /*  46 */ "level 3 halted",
    /*  47 */ "level 3 reset",
    /*  48 */ "link number out of range",
    /*  49 */ "protocol driver not attached",
    /*  50 */ "no CSI structure available",
    /*  51 */ "level 2 halted",
    /*  52 */ "invalid exchange",
    /*  53 */ "invalid request descriptor",
    /*  54 */ "exchange full",
    /*  55 */ "no anode",
    /*  56 */ "invalid request code",
    /*  57 */ "invalid slot",
    /*  58 */ nullptr,
    /*  59 */ "bad font file format",
    /*  60 */ "device not a stream",
    /*  61 */ "no data available",
    /*  62 */ "timer expired",
    /*  63 */ "out of streams resources",
    /*  64 */ "machine is not on the network",
    /*  65 */ "package not installed",
    /*  66 */ "object is remote",
    /*  67 */ "link has been severed",
    /*  68 */ "advertise error",
    /*  69 */ "srmount error",
    /*  70 */ "communication error on send",
    /*  71 */ "protocol error",
    /*  72 */ "multihop attempted",
    /*  73 */ "RFS specific error",
    /*  74 */ "bad message",
    /*  75 */ "value too large for defined data type",
    /*  76 */ "name not unique on network",
    /*  77 */ "file descriptor in bad state",
    /*  78 */ "remote address changed",
    /*  79 */ "can not access a needed shared library",
    /*  80 */ "accessing a corrupted shared library",
    /*  81 */ ".lib section in a.out corrupted",
    /*  82 */ "attempting to link in too many shared libraries",
    /*  83 */ "cannot exec a shared library directly",
    /*  84 */ "invalid or incomplete multibyte or wide character",
    /*  85 */ "interrupted system call should be restarted",
    /*  86 */ "streams pipe error",
    /*  87 */ "too many users",
    /*  88 */ "socket operation on non-socket",
    /*  89 */ "destination address required",
    /*  90 */ "message too long",
    /*  91 */ "protocol wrong type for socket",
    /*  92 */ "protocol not available",
    /*  93 */ "protocol not supported",
    /*  94 */ "socket type not supported",
    /*  95 */ "operation not supported",
    /*  96 */ "protocol family not supported",
    /*  97 */ "address family not supported by protocol",
    /*  98 */ "address already in use",
    /*  99 */ "cannot assign requested address",
    /* 100 */ "network is down",
    /* 101 */ "network is unreachable",
    /* 102 */ "network dropped connection on reset",
    /* 103 */ "software caused connection abort",
    /* 104 */ "connection reset by peer",
    /* 105 */ "no buffer space available",
    /* 106 */ "transport endpoint is already connected",
    /* 107 */ "transport endpoint is not connected",
    /* 108 */ "cannot send after transport endpoint shutdown",
    /* 109 */ "too many references: cannot splice",
    /* 110 */ "connection timed out",
    /* 111 */ "connection refused",
    /* 112 */ "host is down",
    /* 113 */ "no route to host",
    /* 114 */ "operation already in progress",
    /* 115 */ "operation now in progress",
    /* 116 */ "stale NFS file handle",
    /* 117 */ "structure needs cleaning",
    /* 118 */ "not a XENIX named type file",
    /* 119 */ "no XENIX semaphores available",
    /* 120 */ "is a named type file",
    /* 121 */ "remote I/O error",
    /* 122 */ "disk quota exceeded",
    /* 123 */ "no medium found",
    /* 124 */ "wrong medium type",
    /* 125 */ "operation canceled",
    /* 126 */ "required key not available",
    /* 127 */ "key has expired",
    /* 128 */ "key has been revoked",
    /* 129 */ "key was rejected by service",
    /* 130 */ "owner died",
    /* 131 */ "state not recoverable",
    /* 132 */ "operation not possible due to RF-kill",
};

constexpr char kHex[] = "0123456789abcdef";

// Takes four bits at a time from the highest digit down, so leading zeros are kept: 0x1b with two
// digits gives 1 (shift 4), then b (shift 0). Bits above the requested width are dropped, so the
// caller must pick a width that holds the value.
void append_hex(std::string* out, char32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out += kHex[(v >> shift) & 0xf];
}

/// A C0 control character as an escape: \a \b \f \n \r \t \v, or \x and two hex digits.
void append_c0_escape(std::string* out, char32_t c) {
  switch (c) {
    case '\a':
      *out += "\\a";
      return;
    case '\b':
      *out += "\\b";
      return;
    case '\f':
      *out += "\\f";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\t':
      *out += "\\t";
      return;
    case '\v':
      *out += "\\v";
      return;
    default:
      *out += "\\x";
      append_hex(out, c, 2);
      return;
  }
}

// Appends one decoded character; `encoded` is the bytes it was decoded from, so a printable one is
// copied without encoding it again. The quote and backslash are tested first because they are
// printable too and would otherwise go out bare, ending the quoted text early or starting a false
// escape.
void append_escaped(std::string* out, char32_t c, std::string_view encoded) {
  if (c == '"' || c == '\\') {
    *out += '\\';
    *out += static_cast<char>(c);
    return;
  }
  if (is_printable(c)) {
    *out += encoded;
    return;
  }
  if (c < 0x20) {
    append_c0_escape(out, c);
  } else if (c < 0x10000) {
    *out += "\\u";
    append_hex(out, c, 4);
  } else {
    *out += "\\U";
    append_hex(out, c, 8);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    char32_t c = 0;
    std::size_t len = decode_utf8(s, &c);
    if (len == 0) {
      // Decoding fails only on bytes from 0x80 up, so a \x escape of 80 or more in the result
      // marks a raw byte, and one below 20 a control character. Dropping a single byte lets
      // decoding pick up again at the very next one.
      out += "\\x";
      append_hex(&out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    append_escaped(&out, c, s.substr(0, len));
    s.remove_prefix(len);
  }
  out += '"';
  return out;
}

// A backslash already in the text passes unchanged, so the result is for reading and cannot be
// turned back into the input. `keep` names characters to let through, such as a newline in text of
// several lines; it is consulted for ASCII bytes alone, so C1 controls are escaped whatever it
// holds.
std::string escape_controls(std::string_view s, std::string_view keep) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char ch = s[i];
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      if ((b >= 0x20 && b != 0x7f) || keep.find(ch) != std::string_view::npos) {
        out += ch;
      } else if (b == 0x7f) {
        out += "\\x7f";
      } else {
        append_c0_escape(&out, b);
      }
      ++i;
      continue;
    }
    // The C1 controls: U+0080 to U+009F, and the same values as single bytes outside any UTF-8
    // sequence, which a terminal in an 8-bit mode takes as controls (0x9b is CSI).
    char32_t cp = 0;
    const std::size_t len = decode_utf8(s.substr(i), &cp);
    // A stray byte above 0x9f is copied as it is, and stepping by one has the bytes after it
    // judged on their own. The cut-off sequence e2 9b thus gives the byte e2 unchanged and then
    // the text \x9b.
    if (len == 0) {
      if (b <= 0x9f) {
        out += "\\x";
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xf];
      } else {
        out += ch;
      }
      ++i;
    } else if (cp <= 0x9f) {
      out += "\\u00";
      out += kHexDigits[cp >> 4];
      out += kHexDigits[cp & 0xf];
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Decodes the character at the start of `s`, which must not be empty, and returns its length in
// bytes. On 0 (malformed or cut short) *cp is left untouched. A NUL byte is a valid character of
// length 1, so it cannot be mistaken for a failure.
std::size_t decode_utf8(std::string_view s, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  // The lead byte fixes the length. 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could only
  // begin overlong forms, and 0xf5 upwards would pass U+10FFFF, so they fall through to the
  // failure. `min` is the smallest code point that needs this length.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, value = b0 & 0x1f, min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, value = b0 & 0x0f, min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac starts at 0x2, becomes 0x82 and ends as
    // 0x20ac.
    value = (value << 6) | (b & 0x3f);
  }
  // Well-formed bits can still be an invalid character: e0 80 80 is an overlong zero, ed a0 80 is
  // the surrogate U+D800, and f4 90 80 80 is U+110000, past the last code point.
  if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *cp = value;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  char32_t c = 0;
  while (!s.empty()) {
    const std::size_t len = decode_utf8(s, &c);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

// Comparing against A to Z directly keeps the result independent of the locale and leaves the
// bytes of multi-byte UTF-8 characters alone.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kWhiteSpace);
  // Empty or all-blank input ends here, so the search from the end below is sure to find a
  // character.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

// A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A carriage return before the newline stays in its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Without a newline the rest is the last line and is consumed whole; npos + 1 would wrap to 0
    // and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::string hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, a byte from 0x80 up is negative, and shifting it unconverted would
    // index before the digit table.
    const auto b = static_cast<unsigned char>(byte);
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string errno_text(int err) {
  // The sign is checked before the cast, which would turn a negative value into a huge index.
  // Zero, negatives, numbers past the table and its gaps get the numeric form, so 41 reads "errno
  // 41".
  if (err > 0 && static_cast<std::size_t>(err) < std::size(kErrnoTexts) && kErrnoTexts[err]) {
    return kErrnoTexts[err];
  }
  return "errno " + std::to_string(err);
}

// `err` is passed by value, so the allocations made here cannot disturb the error being reported
// even if they change errno. The path is escaped to keep a control character in a file name from
// breaking the line or reaching a terminal; `op` is copied unescaped. For "open", a path of a,
// newline, b, and 13, the result is "open a\nb: permission denied", with \n as two visible
// characters.
std::string sys_error(std::string_view op, std::string_view path, int err) {
  std::string out;
  out += op;
  out += ' ';
  out += escape_controls(path);
  out += ": ";
  out += errno_text(err);
  return out;
}

}  // namespace platform::text
