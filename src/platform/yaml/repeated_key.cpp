/*
 * Walks the node tree of the first document with an explicit stack and reports the repetition on
 * the lowest line.
 */
#include "platform/yaml/repeated_key.h"

#include <set>
#include <vector>

#include "platform/yaml/tree.h"

namespace platform::yaml {

std::optional<RepeatedKey> first_repeated_key(std::string_view text) {
  Document doc;
  if (!parse_first_document(text, &doc) || doc.root == nullptr) return std::nullopt;
  std::optional<RepeatedKey> first;
  // Every node once, without recursion: deep nesting costs heap, not stack.
  std::vector<const Node*> pending = {doc.root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->kind == Node::Kind::mapping) {
      std::set<std::string_view> seen;
      for (std::size_t i = 0; i + 1 < node->children.size(); i += 2) {
        const Node* key = node->children[i];
        // A quoted "<<" is not plain, so it counts as an ordinary key.
        const bool merge = key->kind == Node::Kind::scalar && key->plain && key->value == "<<";
        if (key->kind == Node::Kind::scalar && !merge && !seen.insert(key->value).second &&
            (!first || key->line + 1 < first->line)) {
          first = RepeatedKey{key->value, key->line + 1};
        }
      }
    }
    if (node->kind == Node::Kind::mapping || node->kind == Node::Kind::sequence) {
      for (const Node* child : node->children) pending.push_back(child);
    }
  }
  return first;
}

}  // namespace platform::yaml
