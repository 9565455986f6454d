#pragma once
// SHA-256 digests of texts and of whole files, on libcrypto.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::digest {

/// Lower-case hex of the SHA-256 digest of `data`.
std::string sha256_hex(std::string_view data);

/// Lower-case hex of the SHA-256 digest of the regular file at `path` (links followed), read in
/// pieces so that a large program takes no more memory than one piece. Fails as
/// fs::open_regular_file does, or with "read PATH: ERRNO".
Result<std::string> file_sha256_hex(const std::string& path);

}  // namespace platform::digest
