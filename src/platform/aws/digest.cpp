/*
 * Hashes bytes with libcrypto and returns them raw, in hex or in base64. SHA-1, MD5 and HMAC
 * failures are thrown as std::runtime_error, while SHA-256 is passed on to platform::digest.
 */
#include "platform/aws/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
  // Large enough for each digest OpenSSL offers; `size` tells how much was filled, 20 bytes for
  // SHA-1 and 16 for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
    throw std::runtime_error("libcrypto digest failed");
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  return platform::digest::sha256_hex(data);
}

std::string sha1_hex(std::string_view data) {
  return text::hex(digest(EVP_sha1(), data));
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
           &size) == nullptr) {
    throw std::runtime_error("libcrypto HMAC failed");
  }
  // Built with its length, as the raw bytes may include zeros. The result can be the key of a
  // further call, as SigV4's key derivation needs.
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string md5_base64(std::string_view data) {
  return base64::encode(digest(EVP_md5(), data));
}

}  // namespace platform::aws
