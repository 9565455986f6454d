/*
 * Computes SHA-256 digests as hex text, for bytes in memory and for a file, through libcrypto's
 * EVP calls. Both ways create a context, feed it and finish it once; the file is fed in pieces, so
 * its size does not affect memory use. A libcrypto failure throws, whereas a failure to open or
 * read the file comes back in the Result.
 */
#include "platform/digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/fs_regular_file.h"
#include "platform/text.h"

namespace platform::digest {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext sha256_context() {
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("libcrypto digest failed");
  }
  return ctx;
}

void update(EVP_MD_CTX* ctx, const void* data, std::size_t size) {
  if (EVP_DigestUpdate(ctx, data, size) != 1) throw std::runtime_error("libcrypto digest failed");
}

std::string final_hex(EVP_MD_CTX* ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, out, &size) != 1) throw std::runtime_error("libcrypto digest failed");
  // `size` is set by the call above: 32 bytes for SHA-256, which is less than the buffer holds.
  return text::hex(std::string_view(reinterpret_cast<const char*>(out), size));
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  const DigestContext ctx = sha256_context();
  update(ctx.get(), data.data(), data.size());
  return final_hex(ctx.get());
}

Result<std::string> file_sha256_hex(const std::string& path) {
  auto fd = fs::open_regular_file(path, fs::Links::follow);
  if (!fd) return tl::unexpected(fd.error());
  const DigestContext ctx = sha256_context();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    // A signal can interrupt read before any data arrives; nothing was consumed, so the call is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(text::sys_error("read", path, errno));
    if (n == 0) return final_hex(ctx.get());
    update(ctx.get(), buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::digest
