/*
 * Parses the text into a node tree that lives only for the call, walks it from the root one
 * mapping key at a time, and copies the scalar out before the tree is freed.
 */
#include "platform/yaml/lookup.h"

#include "platform/yaml/tree.h"

namespace platform::yaml {

namespace {

/// The value of `key` in a mapping node (the last one), or null.
const Node* member(const Node* mapping, std::string_view key) {
  if (mapping == nullptr || mapping->kind != Node::Kind::mapping) return nullptr;
  const Node* found = nullptr;
  for (std::size_t i = 0; i + 1 < mapping->children.size(); i += 2) {
    const Node* k = mapping->children[i];
    if (k->kind == Node::Kind::scalar && k->value == key) found = mapping->children[i + 1];
  }
  return found;
}

}  // namespace

Lookup scalar_at(std::string_view text, std::initializer_list<std::string_view> keys,
                 std::string* value) {
  Document doc;
  if (!parse_first_document(text, &doc)) return Lookup::not_parsed;
  const Node* node = doc.root;
  // A missed key makes node null and member hands null on, so no early exit is needed.
  for (std::string_view key : keys) node = member(node, key);
  if (node == nullptr || node->kind != Node::Kind::scalar) return Lookup::absent;
  *value = node->value;
  return Lookup::found;
}

}  // namespace platform::yaml
