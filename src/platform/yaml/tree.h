#pragma once
// The node tree of the first document of a YAML text, built from libyaml's events.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::yaml {

/// One node of a document. Nodes are owned by their Document; an alias points at the node its
/// anchor named when the alias was read, so the graph may contain cycles through aliases.
struct Node {
  enum class Kind { scalar, mapping, sequence, alias };

  Kind kind = Kind::scalar;
  /// 0-based line of the node's first event mark (its anchor or tag when it has one).
  std::size_t line = 0;
  /// A scalar's text after unquoting; for an alias, the anchor name it refers to.
  std::string value;
  /// The explicit tag in full form ("tag:yaml.org,2002:str", "!"), empty when none.
  std::string tag;
  /// For a scalar: written plain without a tag (libyaml's plain_implicit).
  bool plain = false;
  /// Mapping: key, value, key, value...; sequence: the items.
  std::vector<const Node*> children;
  /// For an alias: the anchored node.
  const Node* target = nullptr;
};

/// The first document of a text: its root and the storage of every node.
struct Document {
  std::vector<std::unique_ptr<Node>> nodes;
  const Node* root = nullptr;  ///< null when the text holds no document
};

/// Parses the first document of `text` and nothing after it. Fails with the "yaml: ..." text on a
/// syntax error or an unknown alias. An empty or comment-only text gives a
/// Document without root.
Result<> parse_first_document(std::string_view text, Document* doc);

}  // namespace platform::yaml
