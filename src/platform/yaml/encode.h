#pragma once
// Encoding of records bound to keys as YAML, on libyaml, with the quoting that makes every value
// read back as itself through decode.h.

#include <map>
#include <string>

#include "platform/result.h"
#include "platform/yaml/record.h"

namespace platform::yaml {

/// Writes `record` as one block mapping, one "key: value" line per field in order, with the quoting
/// that makes every value read back as itself (text that is not UTF-8 as !!binary base64; a text
/// map as a nested block mapping, "{}" when empty). Fails on an emitter failure.
Result<std::string> encode(const Record& record);

/// Writes a mapping from names to records (what decode_map reads back), in the map's order, each
/// record a nested block mapping written as encode() writes one; "{}" when there are none.
Result<std::string> encode_map(const std::map<std::string, Record>& records);

}  // namespace platform::yaml
