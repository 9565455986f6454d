#pragma once
// A small, strict JSON reader for the short documents the tool reads from helpers and services
// (credential helpers' output, token caches, service answers): RFC 8259 only, no extensions.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::json {

/// One JSON value. Numbers keep their text, so that a caller decides how to read them.
struct Value {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text{};  ///< a string's decoded UTF-8, or a number's text as written
  std::vector<Value> items{};
  std::map<std::string, Value> members{};  ///< a repeated name keeps the later value

  bool is_object() const { return kind == Kind::object; }
  /// The member `name` of an object, or nullptr (also when this is no object).
  const Value* member(const std::string& name) const;
  /// The member `name` when it is a string, else nullptr.
  const std::string* string_member(const std::string& name) const;
};

/// The most nesting a document may have; deeper ones are refused rather than recursed into.
inline constexpr int kMaxDepth = 64;

/// Parses `input`, which must hold exactly one value with white space around it at most. A fault
/// fails with its description and byte offset ("invalid character at offset 12"), never quoting
/// the input, which may hold secrets.
Result<Value> parse(std::string_view input);

/// Whether the member at `path` (the member names from the root down to it; array items add none)
/// is kept. A member not kept is still read and checked, but nothing of it is held, so that a
/// large document costs only the memory of what is kept.
using KeepMember = std::function<bool(const std::vector<std::string>& path)>;

/// As parse(), keeping only the members that `keep` asks for (and the objects and arrays on their
/// way).
Result<Value> parse(std::string_view input, const KeepMember& keep);

}  // namespace platform::json
