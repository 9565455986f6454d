#pragma once
// A record whose fields are bound to YAML keys: what decode.h fills and encode.h writes.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::yaml {

using TextMap = std::map<std::string, std::string>;
using TextList = std::vector<std::string>;

/// A record's shape: its type name (shown in errors when the document does not fit it as a whole,
/// e.g. "main.conf") and its fields, each bound to a key and to the variable it fills.
/// The order in which fields are added is the order in which encode() writes them.
class Record {
 public:
  /// The variable a field fills; its type decides which values fit and how the field is written.
  using Binding = std::variant<std::string*, bool*, std::int64_t*, TextMap*, TextList*>;
  struct Field {
    std::string key;
    Binding target;
  };

  explicit Record(std::string type_name) : type_name_(std::move(type_name)) {}

  Record& text(std::string key, std::string* target) { return add(std::move(key), target); }
  Record& boolean(std::string key, bool* target) { return add(std::move(key), target); }
  Record& integer(std::string key, std::int64_t* target) { return add(std::move(key), target); }
  Record& text_map(std::string key, TextMap* target) { return add(std::move(key), target); }
  /// A sequence of texts; a null gives the empty list, a later occurrence of the key replaces it.
  Record& text_list(std::string key, TextList* target) { return add(std::move(key), target); }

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

}  // namespace platform::yaml
