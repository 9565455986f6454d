#pragma once
// Binding of a document's nodes to the variables of records, text maps and entry maps.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "platform/yaml/record.h"
#include "platform/yaml/tree.h"

namespace platform::yaml {

/// A mapping from names to records of one shape, filled through callbacks.
struct Entries {
  const std::string& type_name;
  const std::function<Record(const std::string& name)>& bind;
  const std::function<void(const std::string& name)>& keep;
};

/// Where a node's value goes: a record field's variable, a whole record or an entry map.
using Target =
    std::variant<std::string*, bool*, std::int64_t*, TextMap*, TextList*, Record*, Entries*>;

/// Decodes `root` (the root of a parsed document) into `target`. Values that do not fit are
/// collected; it fails with the whole error text then. Failures that stop decoding
/// at once (bad tags or base64, merges, self-containing anchors, excessive aliasing) give their
/// own text. Variables that did fit keep their values in both cases.
Result<> decode_root(const Node* root, const Target& target);

}  // namespace platform::yaml
