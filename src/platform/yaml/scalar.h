#pragma once
// A scalar node's value under its tag: plain resolution, quoted text, explicit standard tags.

#include <string>

#include "platform/yaml/resolve.h"
#include "platform/yaml/tree.h"

namespace platform::yaml {

/// What a scalar node stands for.
struct ScalarValue {
  PlainValue value;  ///< the kind and, for numbers and bools, the value
  std::string tag;   ///< the tag reported for it: the explicit one, else the resolved one
  std::string text;  ///< what a text field takes: the decoded bytes of !!binary, else the text
};

/// Resolves scalar `node`. Quoted and block scalars are text; an explicit !!int, !!float, !!bool,
/// !!null or !!timestamp must fit the value (an integer is taken as a float); !!binary is decoded;
/// other tags give text. Returns false with *failure set to the "yaml: ..." text otherwise.
bool resolve_scalar(const Node& node, ScalarValue* out, std::string* failure);

}  // namespace platform::yaml
