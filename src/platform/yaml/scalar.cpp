/*
 * Turns a scalar node into a typed value, a tag and a text. An untagged node gets the tag of
 * whatever its text resolves to. A tagged node keeps its own tag, and its text is resolved only
 * when demanded_kind names a kind for it, which fits then checks.
 */
#include "platform/yaml/scalar.h"

#include "platform/base64.h"
#include "platform/text.h"

namespace platform::yaml {
namespace {

using Kind = PlainValue::Kind;

/// The kind an explicit standard tag demands; false for tags that are not checked.
bool demanded_kind(std::string_view tag, Kind* kind) {
  if (tag == kIntTag) {
    *kind = Kind::integer;
  } else if (tag == kFloatTag) {
    *kind = Kind::floating;
  } else if (tag == kBoolTag) {
    *kind = Kind::boolean;
  } else if (tag == kNullTag) {
    *kind = Kind::null;
  } else if (tag == kTimestampTag) {
    *kind = Kind::timestamp;
  } else {
    return false;
  }
  return true;
}

// May change *v: an integer under !!float is converted, so `!!float 3` ends as Kind::floating with
// 3.0. A big_integer passes as !!int but keeps its kind, so its value stays in `big`.
bool fits(PlainValue* v, Kind wanted) {
  if (v->kind == wanted) return true;
  if (wanted == Kind::integer && v->kind == Kind::big_integer) return true;
  if (wanted == Kind::floating && v->kind == Kind::integer) {
    v->floating = static_cast<double>(v->integer);
  } else if (wanted == Kind::floating && v->kind == Kind::big_integer) {
    v->floating = static_cast<double>(v->big);
  } else {
    return false;
  }
  v->kind = Kind::floating;
  return true;
}

}  // namespace

bool resolve_scalar(const Node& node, ScalarValue* out, std::string* failure) {
  out->value = PlainValue{};
  out->text = node.value;
  if (node.tag.empty()) {
    // Quoted and block scalars skip resolution and keep the default Kind::text, so "12" in quotes
    // stays text.
    if (node.plain) out->value = resolve_plain(node.value);
    out->tag = std::string(tag_of(out->value.kind));
    return true;
  }
  out->tag = node.tag;
  if (node.tag == kBinaryTag) {
    if (!base64::decode(node.value, &out->text)) {
      *failure = "yaml: !!binary value contains invalid base64 data";
      return false;
    }
    return true;
  }
  Kind wanted;
  if (!demanded_kind(node.tag, &wanted)) return true;
  PlainValue v = resolve_plain(node.value);
  if (!fits(&v, wanted)) {
    *failure = "yaml: cannot decode " + short_tag(tag_of(v.kind)) + " `" +
               text::escape_controls(node.value) + "` as a " + short_tag(node.tag);
    return false;
  }
  out->value = v;
  return true;
}

}  // namespace platform::yaml
