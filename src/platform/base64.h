#pragma once
// Standard base64 (RFC 4648 alphabet, with padding): YAML's !!binary values, Content-MD5 headers.

#include <string>
#include <string_view>

namespace platform::base64 {

/// The padded base64 form of `bytes`, on one line.
std::string encode(std::string_view bytes);

/// Decodes padded base64, skipping line feeds and carriage returns anywhere. Returns false for any
/// other character outside the alphabet, a missing or misplaced padding, or data after it.
bool decode(std::string_view text, std::string* bytes);

}  // namespace platform::base64
