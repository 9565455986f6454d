#pragma once
// YAML 1.1 decoding into records whose fields are bound to keys, and encoding of such a record,
// on libyaml. Error texts are the tool's user-visible ones ("yaml: line N: ...",
// "yaml: unmarshal errors:\n  line N: cannot unmarshal !!TAG `VALUE` into TYPE").

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::yaml {

using TextMap = std::map<std::string, std::string>;

/// A record's shape: its type name (shown in errors when the document does not fit it as a whole,
/// e.g. "main.conf") and its fields, each bound to a key and to the variable it fills.
/// The order in which fields are added is the order in which encode() writes them.
class Record {
 public:
  /// The variable a field fills; its type decides which values fit and how the field is written.
  using Binding = std::variant<std::string*, bool*, std::int64_t*, TextMap*>;
  struct Field {
    std::string key;
    Binding target;
  };

  explicit Record(std::string type_name) : type_name_(std::move(type_name)) {}

  Record& text(std::string key, std::string* target) { return add(std::move(key), target); }
  Record& boolean(std::string key, bool* target) { return add(std::move(key), target); }
  Record& integer(std::string key, std::int64_t* target) { return add(std::move(key), target); }
  Record& text_map(std::string key, TextMap* target) { return add(std::move(key), target); }

  const std::string& type_name() const { return type_name_; }
  const std::vector<Field>& fields() const { return fields_; }

 private:
  Record& add(std::string key, Binding target) {
    fields_.push_back(Field{std::move(key), target});
    return *this;
  }
  std::string type_name_;
  std::vector<Field> fields_;
};

/// Decodes the first document of `text` into `record`'s bound fields (which the caller has set to
/// zero). Returns false with *err set to the whole error text; fields that did fit keep their
/// values.
bool decode(std::string_view text, Record& record, std::string* err);

/// Decodes the first document of `text` as a mapping from names to records of one shape (the
/// Terrafile). For each entry `bind(name)` is called to make a fresh zero entry and return the
/// Record bound to it; `keep(name)` is then called when the entry decoded (a later repeated name
/// replaces an earlier one). `map_type_name` names the whole ("map[string]tf_helper.Module").
bool decode_map(std::string_view text, const std::string& map_type_name,
                const std::function<Record(const std::string& name)>& bind,
                const std::function<void(const std::string& name)>& keep, std::string* err);

/// Typed convenience over decode_map: fills *out with one Entry per name.
template <class Entry>
bool decode_map(std::string_view text, const std::string& map_type_name,
                const std::function<Record(Entry&)>& bind_entry, std::map<std::string, Entry>* out,
                std::string* err) {
  auto pending = std::make_shared<Entry>();
  return decode_map(
      text, map_type_name,
      [&](const std::string&) {
        *pending = Entry{};
        return bind_entry(*pending);
      },
      [&](const std::string& name) { (*out)[name] = *pending; }, err);
}

/// Writes `record` as one block mapping, one "key: value" line per field in order, with the quoting
/// that makes every value read back as itself (text that is not UTF-8 as !!binary base64; a text
/// map as a nested block mapping, "{}" when empty). Returns false with *err on an emitter failure.
bool encode(const Record& record, std::string* out, std::string* err);

/// Writes a mapping from names to records (what decode_map reads back), in the map's order, each
/// record a nested block mapping written as encode() writes one; "{}" when there are none.
bool encode_map(const std::map<std::string, Record>& records, std::string* out, std::string* err);

}  // namespace platform::yaml
