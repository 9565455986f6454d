#pragma once
// A small lookup into YAML (and so JSON) text: one scalar found by its chain of mapping keys,
// without binding a record or exposing the node tree.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::yaml {

/// What a scalar lookup came to.
enum class Lookup {
  found,      ///< *value holds the scalar's text
  absent,     ///< the text parses, but the keys lead to no scalar
  not_parsed  ///< the text is not YAML (a syntax error or an unknown alias)
};

/// The scalar reached from the root of the first document of `text` through the mapping keys in
/// `keys`, in order. A key given more than once in a mapping counts as its last value, as JSON
/// readers take it; aliases are not followed.
Lookup scalar_at(std::string_view text, std::initializer_list<std::string_view> keys,
                 std::string* value);

}  // namespace platform::yaml
