#include "platform/yaml/decoder.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "platform/text.h"
#include "platform/yaml/resolve.h"
#include "platform/yaml/scalar.h"

namespace platform::yaml {
namespace {

/// A failure that ends decoding at once, with its whole text.
struct Stop {
  std::string text;
};

[[noreturn]] void stop(std::string text) {
  throw Stop{std::move(text)};
}

[[noreturn]] void stop_want_map() {
  stop("yaml: map merge requires map or sequence of maps as the value");
}

/// Share of node visits that may go through aliases, for a document with `visits` visits so far:
/// generous for small documents, tightening for large ones so that alias bombs stay bounded.
double allowed_alias_ratio(std::size_t visits) {
  constexpr double low = 400000;
  constexpr double high = 4000000;
  double v = static_cast<double>(visits);
  if (v <= low) return 0.99;
  if (v >= high) return 0.10;
  return 0.99 - 0.89 * ((v - low) / (high - low));
}

bool is_merge_key(const Node& key) {
  return key.kind == Node::Kind::scalar && key.value == "<<" &&
         ((key.tag.empty() && key.plain) || key.tag == kMergeTag);
}

bool is_mapping(const Node& n) {
  return n.kind == Node::Kind::mapping ||
         (n.kind == Node::Kind::alias && n.target->kind == Node::Kind::mapping);
}

Target field_target(const Record::Field& f) {
  return std::visit([](auto* variable) { return Target{variable}; }, f.target);
}

/// The type name shown in "cannot unmarshal ... into TYPE".
struct TypeName {
  std::string operator()(std::string*) const { return "string"; }
  std::string operator()(bool*) const { return "bool"; }
  std::string operator()(std::int64_t*) const { return "int64"; }
  std::string operator()(TextMap*) const { return "map[string]string"; }
  std::string operator()(TextList*) const { return "[]string"; }
  std::string operator()(Record* r) const { return r->type_name(); }
  std::string operator()(Entries* e) const { return e->type_name; }
};

std::string type_name(const Target& t) {
  return std::visit(TypeName{}, t);
}

/// Sets a variable to its zero value, as a null node does.
struct SetZero {
  void operator()(std::string* s) const { s->clear(); }
  void operator()(bool* b) const { *b = false; }
  void operator()(std::int64_t* i) const { *i = 0; }
  void operator()(TextMap* m) const { m->clear(); }
  void operator()(TextList* l) const { l->clear(); }
  void operator()(Record* r) const {
    for (const Record::Field& f : r->fields()) std::visit(*this, field_target(f));
  }
  void operator()(Entries*) const {}  // an entry map starts empty and stays so
};

void set_zero(const Target& t) {
  std::visit(SetZero{}, t);
}

/// Converts a float for a signed 64-bit variable: cut toward zero, the lowest value for
/// anything at or below it; false for NaN and values above the highest.
bool float_to_int64(double f, std::int64_t* out) {
  constexpr double two_63 = 9223372036854775808.0;
  if (std::isnan(f) || f >= two_63) return false;
  *out = f <= -two_63 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(f);
  return true;
}

class Decoder {
 public:
  /// The document node counts as the first visit, as the root does the second.
  void decode_document(const Node* root, const Target& target) {
    visit();
    unmarshal(root, target);
  }
  const std::vector<std::string>& items() const { return items_; }

 private:
  /// One step of applying a mapping's entries: `node` is a mapping whose entries are applied in
  /// order (left by `alias` when it was reached through one), or a merge sequence walked back.
  struct Frame {
    const Node* node;
    std::size_t next;
    const Node* alias;
    bool merge_sequence;
  };

  bool unmarshal(const Node* n, const Target& t) {
    visit();
    switch (n->kind) {
      case Node::Kind::alias:
        return through_alias(n, t);
      case Node::Kind::scalar:
        return scalar_into(n, t);
      case Node::Kind::mapping:
        return mapping_into(n, t);
      case Node::Kind::sequence:
        if (auto* list = std::get_if<TextList*>(&t)) return sequence_into(n, *list);
        break;
    }
    report(n, kSeqTag, t);
    return false;
  }

  /// A sequence replaces the list; items that are not texts are reported and left out.
  bool sequence_into(const Node* n, TextList* list) {
    list->clear();
    for (const Node* item : n->children) {
      std::string text;
      if (unmarshal(item, &text)) list->push_back(std::move(text));
    }
    return true;
  }

  void visit() {
    ++visits_;
    if (alias_depth_ > 0) ++alias_visits_;
    if (alias_visits_ > 100 && visits_ > 1000 &&
        static_cast<double>(alias_visits_) / static_cast<double>(visits_) >
            allowed_alias_ratio(visits_)) {
      stop("yaml: document contains excessive aliasing");
    }
  }

  void enter_alias(const Node* alias) {
    if (!active_aliases_.insert(alias).second) {
      stop("yaml: anchor '" + text::escape_controls(alias->value) + "' value contains itself");
    }
    ++alias_depth_;
  }
  void leave_alias(const Node* alias) {
    --alias_depth_;
    active_aliases_.erase(alias);
  }

  bool through_alias(const Node* alias, const Target& t) {
    enter_alias(alias);
    bool fitted = unmarshal(alias->target, t);
    leave_alias(alias);
    return fitted;
  }

  bool scalar_into(const Node* n, const Target& t) {
    ScalarValue sv;
    std::string failure;
    if (!resolve_scalar(*n, &sv, &failure)) stop(std::move(failure));
    using Kind = PlainValue::Kind;
    if (sv.value.kind == Kind::null) {
      set_zero(t);
      return true;
    }
    if (auto* text = std::get_if<std::string*>(&t)) {
      **text = std::move(sv.text);
      return true;
    }
    if (auto* boolean = std::get_if<bool*>(&t); boolean && sv.value.kind == Kind::boolean) {
      **boolean = sv.value.boolean;
      return true;
    }
    if (auto* integer = std::get_if<std::int64_t*>(&t)) {
      if (sv.value.kind == Kind::integer) {
        **integer = sv.value.integer;
        return true;
      }
      if (sv.value.kind == Kind::floating && float_to_int64(sv.value.floating, *integer)) {
        return true;
      }
    }
    report(n, sv.tag, t);
    return false;
  }

  bool mapping_into(const Node* n, const Target& t) {
    if (auto* record = std::get_if<Record*>(&t)) {
      apply_entries(n, [&](const Node* key, const Node* value) {
        std::string name;
        if (!unmarshal(key, &name)) return;
        for (const Record::Field& f : (*record)->fields()) {
          if (f.key == name) {
            unmarshal(value, field_target(f));
            return;
          }
        }
      });
      return true;
    }
    if (auto* map = std::get_if<TextMap*>(&t)) {
      apply_entries(n, [&](const Node* key, const Node* value) {
        std::string k, v;
        if (unmarshal(key, &k) && unmarshal(value, &v)) (**map)[std::move(k)] = std::move(v);
      });
      return true;
    }
    if (auto* entries = std::get_if<Entries*>(&t)) {
      apply_entries(n, [&](const Node* key, const Node* value) {
        std::string name;
        if (!unmarshal(key, &name)) return;
        Record record = (*entries)->bind(name);
        if (unmarshal(value, &record)) (*entries)->keep(name);
      });
      return true;
    }
    report(n, kMapTag, t);
    return false;
  }

  /// Hands each key/value pair of `mapping` to `take`, in order, applying "<<" merges where they
  /// stand. Merges nest without recursion: a stack of frames holds the mappings being applied.
  template <class Take>
  void apply_entries(const Node* mapping, Take&& take) {
    std::vector<Frame> stack{{mapping, 0, nullptr, false}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.merge_sequence) {
        // Earlier mappings of a merge sequence win, so the sequence is applied from its end.
        if (f.next == 0) {
          stack.pop_back();
          continue;
        }
        const Node* item = f.node->children[--f.next];
        if (!is_mapping(*item)) stop_want_map();
        enter_merged(item, &stack);
        continue;
      }
      if (f.next + 1 >= f.node->children.size()) {
        if (f.alias != nullptr) leave_alias(f.alias);
        stack.pop_back();
        continue;
      }
      const Node* key = f.node->children[f.next];
      const Node* value = f.node->children[f.next + 1];
      f.next += 2;
      if (!is_merge_key(*key)) {
        take(key, value);
      } else if (value->kind == Node::Kind::sequence) {
        stack.push_back(Frame{value, value->children.size(), nullptr, true});
      } else if (is_mapping(*value)) {
        enter_merged(value, &stack);
      } else {
        stop_want_map();
      }
    }
  }

  /// Starts applying a merged mapping, given directly or through an alias.
  void enter_merged(const Node* n, std::vector<Frame>* stack) {
    visit();
    if (n->kind == Node::Kind::alias) {
      enter_alias(n);
      visit();
      stack->push_back(Frame{n->target, 0, n, false});
    } else {
      stack->push_back(Frame{n, 0, nullptr, false});
    }
  }

  /// Records "line N: cannot unmarshal TAG[ `VALUE`] into TYPE" for node `n`.
  void report(const Node* n, std::string_view resolved_tag, const Target& t) {
    std::string_view tag = n->tag.empty() ? resolved_tag : std::string_view(n->tag);
    std::string item =
        "line " + std::to_string(n->line + 1) + ": cannot unmarshal " + short_tag(tag);
    if (n->kind == Node::Kind::scalar && tag != kMapTag && tag != kSeqTag) {
      std::string_view value = n->value;
      item += " `";
      // The value is outside text inside an error: its control characters are shown escaped.
      if (value.size() > 10) {
        item += text::escape_controls(value.substr(0, 7));
        item += "...";
      } else {
        item += text::escape_controls(value);
      }
      item += "`";
    }
    item += " into " + type_name(t);
    items_.push_back(std::move(item));
  }

  std::vector<std::string> items_;
  std::size_t visits_ = 0;
  std::size_t alias_visits_ = 0;
  std::size_t alias_depth_ = 0;
  std::unordered_set<const Node*> active_aliases_;
};

}  // namespace

Result<> decode_root(const Node* root, const Target& target) {
  Decoder decoder;
  try {
    decoder.decode_document(root, target);
  } catch (const Stop& s) {
    return fail(s.text);
  }
  const auto& items = decoder.items();
  if (items.empty()) return {};
  std::string text = "yaml: unmarshal errors:";
  for (const std::string& item : items) text += "\n  " + item;
  return fail(std::move(text));
}

}  // namespace platform::yaml
