#pragma once
// Encoding of records bound to keys as YAML, on libyaml, with the quoting that makes every value
// read back as itself through decode.h.

#include <map>
#include <string>

#include "platform/yaml/record.h"

namespace platform::yaml {

/// Writes `record` as one block mapping, one "key: value" line per field in order, with the quoting
/// that makes every value read back as itself (text that is not UTF-8 as !!binary base64; a text
/// map as a nested block mapping, "{}" when empty). Returns false with *err on an emitter failure.
bool encode(const Record& record, std::string* out, std::string* err);

/// Writes a mapping from names to records (what decode_map reads back), in the map's order, each
/// record a nested block mapping written as encode() writes one; "{}" when there are none.
bool encode_map(const std::map<std::string, Record>& records, std::string* out, std::string* err);

}  // namespace platform::yaml
