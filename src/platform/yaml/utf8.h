#pragma once
// UTF-8 validity as libyaml's emitter checks it.

#include <string_view>

namespace platform::yaml {

/// True when `s` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace platform::yaml
