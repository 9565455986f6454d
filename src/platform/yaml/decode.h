#pragma once
// YAML 1.1 decoding into records whose fields are bound to keys, on libyaml. Error texts are the
// tool's user-visible ones ("yaml: line N: ...",
// "yaml: unmarshal errors:\n  line N: cannot unmarshal !!TAG `VALUE` into TYPE").

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/yaml/record.h"

namespace platform::yaml {

/// Decodes the first document of `text` into `record`'s bound fields (which the caller has set to
/// zero). Fails with the whole error text; fields that did fit keep their values.
Result<> decode(std::string_view text, Record& record);

/// Decodes the first document of `text` as a mapping from names to records of one shape (the
/// Terrafile). For each entry `bind(name)` is called to make a fresh zero entry and return the
/// Record bound to it; `keep(name)` is then called when the entry decoded (a later repeated name
/// replaces an earlier one). `map_type_name` names the whole ("map[string]tf_helper.Module").
Result<> decode_map(std::string_view text, const std::string& map_type_name,
                    const std::function<Record(const std::string& name)>& bind,
                    const std::function<void(const std::string& name)>& keep);

/// Typed convenience over decode_map: fills *out with one Entry per name.
template <class Entry>
Result<> decode_map(std::string_view text, const std::string& map_type_name,
                    const std::function<Record(Entry&)>& bind_entry,
                    std::map<std::string, Entry>* out) {
  auto pending = std::make_shared<Entry>();
  return decode_map(
      text, map_type_name,
      [&](const std::string&) {
        *pending = Entry{};
        return bind_entry(*pending);
      },
      [&](const std::string& name) { (*out)[name] = *pending; });
}

}  // namespace platform::yaml
