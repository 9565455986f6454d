#include "platform/yaml/tree.h"

#include <yaml.h>

#include <unordered_map>

namespace platform::yaml {
namespace {

constexpr const char* kUnknownProblem = "yaml: unknown problem parsing YAML content";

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

  /// Reads the next event into event(); fails on a parser failure.
  Result<> next() {
    if (has_event_) {
      yaml_event_delete(&event_);
      has_event_ = false;
    }
    if (!ok_) return fail(kUnknownProblem);
    if (yaml_parser_parse(&parser_, &event_) == 0) return fail(parser_error_text(parser_));
    has_event_ = true;
    return {};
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

  /// Takes one event of the root's subtree; fails for an unknown alias.
  Result<> take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        Node* n = make(Node::Kind::scalar, event, event.data.scalar.anchor, event.data.scalar.tag);
        n->value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                        event.data.scalar.length);
        n->plain = event.data.scalar.plain_implicit != 0;
        attach(n);
        return {};
      }
      case YAML_ALIAS_EVENT: {
        std::string name = to_string(event.data.alias.anchor);
        auto found = anchors_.find(name);
        if (found == anchors_.end()) return fail("yaml: unknown anchor '" + name + "' referenced");
        Node* n = make(Node::Kind::alias, event, nullptr, nullptr);
        n->value = std::move(name);
        n->target = found->second;
        attach(n);
        return {};
      }
      case YAML_SEQUENCE_START_EVENT:
        if (!room_to_nest()) return fail(kTooDeep);
        open(make(Node::Kind::sequence, event, event.data.sequence_start.anchor,
                  event.data.sequence_start.tag));
        return {};
      case YAML_MAPPING_START_EVENT:
        if (!room_to_nest()) return fail(kTooDeep);
        open(make(Node::Kind::mapping, event, event.data.mapping_start.anchor,
                  event.data.mapping_start.tag));
        return {};
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        open_.pop_back();
        return {};
      default:
        return fail(kUnknownProblem);
    }
  }

  /// True once the root and everything under it has been read.
  bool complete() const { return doc_->root != nullptr && open_.empty(); }

 private:
  /// libyaml's scanner slows down quadratically with the nesting depth of flow collections, so a
  /// hostile file of deep brackets would stall the tool; no real settings or module list nests
  /// anywhere near this deep.
  static constexpr std::size_t kMaxDepth = 10000;

  static inline const std::string kTooDeep =
      "yaml: exceeded max depth of " + std::to_string(kMaxDepth);

  bool room_to_nest() const { return open_.size() < kMaxDepth; }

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

Result<> parse_first_document(std::string_view text, Document* doc) {
  EventSource events(text);
  if (Result<> start = events.next(); !start) return start;  // STREAM-START
  if (Result<> first = events.next(); !first) return first;
  if (events.event().type == YAML_STREAM_END_EVENT) return {};
  if (events.event().type != YAML_DOCUMENT_START_EVENT) return fail(kUnknownProblem);
  TreeBuilder builder(doc);
  while (!builder.complete()) {
    if (Result<> taken = events.next().and_then([&] { return builder.take(events.event()); });
        !taken) {
      return taken;
    }
  }
  return events.next();  // DOCUMENT-END; nothing after it is read
}

}  // namespace platform::yaml
