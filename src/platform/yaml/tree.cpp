#include "platform/yaml/tree.h"

#include <yaml.h>

#include <unordered_map>

namespace platform::yaml {
namespace {

/// The "yaml: [line N: ]PROBLEM" text of a failed yaml_parser_parse. Scanner errors carry the
/// 0-based line of the problem, the others the line of the event before it.
std::string parser_error_text(const yaml_parser_t& parser) {
  std::size_t line = 0;
  if (parser.problem_mark.line != 0) {
    line = parser.problem_mark.line;
    if (parser.error == YAML_SCANNER_ERROR) ++line;
  } else if (parser.context_mark.line != 0) {
    line = parser.context_mark.line;
  }
  std::string text = "yaml: ";
  if (line != 0) text += "line " + std::to_string(line) + ": ";
  text += parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
  return text;
}

std::string to_string(const yaml_char_t* s) {
  return s == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s));
}

/// Owns a libyaml parser reading one text.
class EventSource {
 public:
  explicit EventSource(std::string_view text) {
    // An empty buffer is read as a single line break, which gives the same empty stream.
    if (text.empty()) text = "\n";
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (ok_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~EventSource() {
    if (has_event_) yaml_event_delete(&event_);
    if (ok_) yaml_parser_delete(&parser_);
  }
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  /// Reads the next event into event(); false with *err on a parser failure.
  bool next(std::string* err) {
    if (has_event_) {
      yaml_event_delete(&event_);
      has_event_ = false;
    }
    if (!ok_) {
      *err = "yaml: unknown problem parsing YAML content";
      return false;
    }
    if (yaml_parser_parse(&parser_, &event_) == 0) {
      *err = parser_error_text(parser_);
      return false;
    }
    has_event_ = true;
    return true;
  }
  const yaml_event_t& event() const { return event_; }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool ok_ = false;
  bool has_event_ = false;
};

/// Builds nodes from the events of one document's root, without recursion, so that deep
/// nesting costs heap and not stack.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document* doc) : doc_(doc) {}

  /// Takes one event of the root's subtree; false with *err for an unknown alias.
  bool take(const yaml_event_t& event, std::string* err) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        Node* n = make(Node::Kind::scalar, event, event.data.scalar.anchor, event.data.scalar.tag);
        n->value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                        event.data.scalar.length);
        n->plain = event.data.scalar.plain_implicit != 0;
        attach(n);
        return true;
      }
      case YAML_ALIAS_EVENT: {
        std::string name = to_string(event.data.alias.anchor);
        auto found = anchors_.find(name);
        if (found == anchors_.end()) {
          *err = "yaml: unknown anchor '" + name + "' referenced";
          return false;
        }
        Node* n = make(Node::Kind::alias, event, nullptr, nullptr);
        n->value = std::move(name);
        n->target = found->second;
        attach(n);
        return true;
      }
      case YAML_SEQUENCE_START_EVENT:
        if (!room_to_nest(err)) return false;
        open(make(Node::Kind::sequence, event, event.data.sequence_start.anchor,
                  event.data.sequence_start.tag));
        return true;
      case YAML_MAPPING_START_EVENT:
        if (!room_to_nest(err)) return false;
        open(make(Node::Kind::mapping, event, event.data.mapping_start.anchor,
                  event.data.mapping_start.tag));
        return true;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        open_.pop_back();
        return true;
      default:
        *err = "yaml: unknown problem parsing YAML content";
        return false;
    }
  }

  /// True once the root and everything under it has been read.
  bool complete() const { return doc_->root != nullptr && open_.empty(); }

 private:
  /// libyaml's scanner slows down quadratically with the nesting depth of flow collections, so a
  /// hostile file of deep brackets would stall the tool; no real settings or module list nests
  /// anywhere near this deep.
  static constexpr std::size_t kMaxDepth = 10000;

  bool room_to_nest(std::string* err) const {
    if (open_.size() < kMaxDepth) return true;
    *err = "yaml: exceeded max depth of " + std::to_string(kMaxDepth);
    return false;
  }

  Node* make(Node::Kind kind, const yaml_event_t& event, const yaml_char_t* anchor,
             const yaml_char_t* tag) {
    doc_->nodes.push_back(std::make_unique<Node>());
    Node* n = doc_->nodes.back().get();
    n->kind = kind;
    n->line = event.start_mark.line;
    n->tag = to_string(tag);
    // The anchor is known from the start of its own node; a later one of the same name wins.
    if (anchor != nullptr) anchors_[to_string(anchor)] = n;
    return n;
  }
  void attach(Node* n) {
    if (open_.empty()) {
      doc_->root = n;
    } else {
      open_.back()->children.push_back(n);
    }
  }
  void open(Node* n) {
    attach(n);
    open_.push_back(n);
  }

  Document* doc_;
  std::vector<Node*> open_;
  std::unordered_map<std::string, const Node*> anchors_;
};

}  // namespace

bool parse_first_document(std::string_view text, Document* doc, std::string* err) {
  EventSource events(text);
  if (!events.next(err)) return false;  // STREAM-START
  if (!events.next(err)) return false;
  if (events.event().type == YAML_STREAM_END_EVENT) return true;
  if (events.event().type != YAML_DOCUMENT_START_EVENT) {
    *err = "yaml: unknown problem parsing YAML content";
    return false;
  }
  TreeBuilder builder(doc);
  while (!builder.complete()) {
    if (!events.next(err) || !builder.take(events.event(), err)) return false;
  }
  return events.next(err);  // DOCUMENT-END; nothing after it is read
}

}  // namespace platform::yaml
