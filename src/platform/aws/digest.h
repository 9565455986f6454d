#pragma once
// The digests AWS requests need, on OpenSSL libcrypto.

#include <string>
#include <string_view>

namespace platform::aws {

/// Lower-case hex of the SHA-256 digest of `data` (platform::digest's, under the name SigV4 uses).
std::string sha256_hex(std::string_view data);

/// Lower-case hex of the SHA-1 digest of `data` (names of cache files, not for security).
std::string sha1_hex(std::string_view data);

/// The raw 32-byte HMAC-SHA-256 of `data` under `key`.
std::string hmac_sha256(std::string_view key, std::string_view data);

/// Base64 of the MD5 digest of `data`: the value of a Content-MD5 header.
std::string md5_base64(std::string_view data);

}  // namespace platform::aws
