/*
 * Decides what an untagged plain scalar means from its text alone. resolve_plain chooses a path by
 * the first byte: fixed words go to find_word, while signs and digits lead to resolve_number,
 * which tries timestamp, integer, float and binary forms in turn and keeps the first that fits.
 * The parsing helpers return false when a form does not fit, and the caller moves on to the next.
 * Text that fits none keeps the default kind, text, so no error is ever reported.
 */
#include "platform/yaml/resolve.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <limits>

#include "platform/yaml/timestamp.h"

namespace platform::yaml {
namespace {

using Kind = PlainValue::Kind;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

struct Word {
  std::string_view text;
  PlainValue value;
};

PlainValue make_bool(bool b) {
  PlainValue v;
  v.kind = Kind::boolean;
  v.boolean = b;
  return v;
}
PlainValue make_float(double d) {
  PlainValue v;
  v.kind = Kind::floating;
  v.floating = d;
  return v;
}
PlainValue make_null() {
  PlainValue v;
  v.kind = Kind::null;
  return v;
}

/// The words that resolve as a whole; looked up only for first bytes that can start one.
bool find_word(std::string_view text, PlainValue* out) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  static const std::array<Word, 39> kWords = {{
      {"y", make_bool(true)},      {"Y", make_bool(true)},      {"yes", make_bool(true)},
      {"Yes", make_bool(true)},    {"YES", make_bool(true)},    {"true", make_bool(true)},
      {"True", make_bool(true)},   {"TRUE", make_bool(true)},   {"on", make_bool(true)},
      {"On", make_bool(true)},     {"ON", make_bool(true)},     {"n", make_bool(false)},
      {"N", make_bool(false)},     {"no", make_bool(false)},    {"No", make_bool(false)},
      {"NO", make_bool(false)},    {"false", make_bool(false)}, {"False", make_bool(false)},
      {"FALSE", make_bool(false)}, {"off", make_bool(false)},   {"Off", make_bool(false)},
      {"OFF", make_bool(false)},   {"", make_null()},           {"~", make_null()},
      {"null", make_null()},       {"Null", make_null()},       {"NULL", make_null()},
      {".nan", make_float(nan)},   {".NaN", make_float(nan)},   {".NAN", make_float(nan)},
      {".inf", make_float(inf)},   {".Inf", make_float(inf)},   {".INF", make_float(inf)},
      {"+.inf", make_float(inf)},  {"+.Inf", make_float(inf)},  {"+.INF", make_float(inf)},
      {"-.inf", make_float(-inf)}, {"-.Inf", make_float(-inf)}, {"-.INF", make_float(-inf)},
  }};
  // The comparison is exact, so a mixed spelling such as "yEs" matches no entry and stays text.
  for (const Word& w : kWords) {
    if (w.text == text) {
      *out = w.value;
      return true;
    }
  }
  return false;
}

/// Digits of `base` in `s` (at least one), accumulated without overflow past `limit`.
bool parse_digits(std::string_view s, unsigned base, std::uint64_t limit, std::uint64_t* out) {
  if (s.empty()) return false;
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned d;
    if (is_digit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (d >= base) return false;
    // Tests before multiplying, so the sum below cannot pass limit or wrap. With base 10 and limit
    // 9223372036854775807, a value of 922337203685477580 accepts a 7 as the next digit but refuses
    // an 8.
    if (value > (limit - d) / base) return false;
    value = value * base + d;
  }
  *out = value;
  return true;
}

/// An unsigned magnitude in decimal, 0x/0X hex or 0-prefixed octal, at most `limit`.
bool parse_magnitude(std::string_view s, std::uint64_t limit, std::uint64_t* out) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    return parse_digits(s.substr(2), 16, limit, out);
  }
  // The leading zero stays among the digits, so a lone "0" still has one to parse. "010" gives 8,
  // while "08" fails here and later fits the float form.
  if (!s.empty() && s[0] == '0') return parse_digits(s, 8, limit, out);
  return parse_digits(s, 10, limit, out);
}

/// Signed 64-bit integer with an optional sign.
bool parse_signed(std::string_view s, std::int64_t* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t magnitude;
  // The negative side reaches one further, so 9223372036854775808 is accepted only after a minus
  // sign. The negation below is done in unsigned arithmetic, because that magnitude has no
  // positive signed counterpart.
  if (!parse_magnitude(s, negative ? kMax + 1 : kMax, &magnitude)) return false;
  *out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

/// Whole match of [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_form(std::string_view s) {
  std::size_t i = 0;
  // Moves i past a run of digits and returns its length, so that the callers can insist on at
  // least one.
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The count is ignored because "1." is a valid form.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over spoils the match: "1.2.3" stops at its second point.
  return i == s.size();
}

/// Converts a text of float form, independent of the process locale; false when it overflows.
bool parse_float(const std::string& s, double* out) {
  // strtod takes its decimal point from the current locale, and under one with a comma "1.5" would
  // stop at 1. The locale object is made once and kept for later calls.
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  double d =
      c_locale != nullptr ? strtod_l(s.c_str(), nullptr, c_locale) : strtod(s.c_str(), nullptr);
  // A text such as 1e999 converts to infinity and is refused, so it ends up as text; infinity
  // comes only from the words in find_word.
  if (std::isinf(d)) return false;
  *out = d;
  return true;
}

/// Resolution of a text beginning with a sign or a digit.
PlainValue resolve_number(std::string_view text) {
  PlainValue v;
  // Tested on the text as written; underscores are dropped only for the number forms below.
  if (is_timestamp(text)) {
    v.kind = Kind::timestamp;
    return v;
  }
  std::string plain;
  for (char c : text) {
    if (c != '_') plain += c;
  }
  if (parse_signed(plain, &v.integer)) {
    v.kind = Kind::integer;
    return v;
  }
  // plain[0] exists because the text begins with a sign or a digit, which the loop keeps. The
  // signed range has already failed, so a match here lies above it. Signed text is left out:
  // +9223372036854775808 goes on and becomes a float.
  if (plain[0] != '+' && plain[0] != '-' &&
      parse_magnitude(plain, std::numeric_limits<std::uint64_t>::max(), &v.big)) {
    v.kind = Kind::big_integer;
    return v;
  }
  // Decimal integers too large for 64 bits also have float form, so 18446744073709551616 becomes a
  // float.
  if (is_float_form(plain) && parse_float(plain, &v.floating)) {
    v.kind = Kind::floating;
    return v;
  }
  std::string_view p = plain;
  // "0b101" gets this far because b is not an octal digit and the float form stops at it; here it
  // gives 5.
  if (p.substr(0, 2) == "0b") {
    if (parse_digits(p.substr(2), 2, std::numeric_limits<std::int64_t>::max(), &v.big)) {
      v.kind = Kind::integer;
      v.integer = static_cast<std::int64_t>(v.big);
      // parse_digits wrote to big, which must be zero again once the value is in integer.
      v.big = 0;
      return v;
    }
    if (parse_digits(p.substr(2), 2, std::numeric_limits<std::uint64_t>::max(), &v.big)) {
      v.kind = Kind::big_integer;
      return v;
    }
  } else if (p.substr(0, 3) == "-0b") {
    std::uint64_t magnitude;
    // The largest magnitude a negative value can have, 2 to the power 63.
    constexpr std::uint64_t kMin = std::uint64_t{1} << 63;
    if (parse_digits(p.substr(3), 2, kMin, &magnitude)) {
      v.kind = Kind::integer;
      v.integer = static_cast<std::int64_t>(0 - magnitude);
      return v;
    }
  }
  v = PlainValue{};
  return v;
}

}  // namespace

std::string short_tag(std::string_view tag) {
  // substr stops at the end of a shorter tag, which then compares unequal and is returned
  // unchanged.
  if (tag.substr(0, kTagPrefix.size()) == kTagPrefix) {
    return "!!" + std::string(tag.substr(kTagPrefix.size()));
  }
  return std::string(tag);
}

PlainValue resolve_plain(std::string_view text) {
  PlainValue v;
  if (text.empty()) return make_null();
  char first = text[0];
  switch (first) {
    case 'y':
    case 'Y':
    case 'n':
    case 'N':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'o':
    case 'O':
    case '~':
      // find_word writes v only on a match, so "yellow" leaves the kind at text.
      find_word(text, &v);
      return v;
    case '.':
      if (find_word(text, &v)) return v;
      // Underscores are not dropped on this path, so ".5" is a float but ".5_0" stays text.
      if (is_float_form(text) && parse_float(std::string(text), &v.floating)) {
        v.kind = Kind::floating;
      }
      return v;
    case '+':
    case '-':
      // Words come first because resolve_number would leave "-.inf" as text.
      if (find_word(text, &v)) return v;
      return resolve_number(text);
    default:
      if (is_digit(first)) return resolve_number(text);
      return v;
  }
}

std::string_view tag_of(PlainValue::Kind kind) {
  switch (kind) {
    case Kind::null:
      return kNullTag;
    case Kind::boolean:
      return kBoolTag;
    case Kind::integer:
    case Kind::big_integer:
      return kIntTag;
    case Kind::floating:
      return kFloatTag;
    case Kind::timestamp:
      return kTimestampTag;
    case Kind::text:
      break;
  }
  return kStrTag;
}

bool is_sexagesimal(std::string_view s) {
  // [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !is_digit(s[i])) return false;
  ++i;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    // [0-5]?[0-9]: one digit, or two with the first up to 5.
    if (i >= s.size() || !is_digit(s[i])) return false;
    // A first digit above 5 stands alone. In "1:60" the group takes only the 6, and the 0 left
    // over fails the final length test.
    if (i + 1 < s.size() && is_digit(s[i + 1]) && s[i] <= '5') {
      i += 2;
    } else {
      ++i;
    }
    ++groups;
  }
  // Without a colon group this would also accept ordinary numbers such as 12.5.
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

}  // namespace platform::yaml
