#pragma once
// Which code points the %q quoting keeps as they are.

namespace platform::text {

/// True for U+0020 and for every code point whose Unicode 10.0 general category is a letter,
/// mark, number, punctuation or symbol.
bool is_printable(char32_t c);

}  // namespace platform::text
