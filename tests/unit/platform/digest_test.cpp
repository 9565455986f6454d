#include "platform/digest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform {
namespace {

using test_support::TempDir;

TEST(Digest, Sha256OfTextsAndFiles) {
  using digest::file_sha256_hex;
  using digest::sha256_hex;
  TempDir dir;
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than one read, so that the pieces are joined in order.
  const std::string big(200000, 'x');
  const std::string path = dir.write("big", big);
  auto digest = file_sha256_hex(path);
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, sha256_hex(big));
  // A link is followed: a program on PATH is often one.
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(file_sha256_hex(link).value_or(""), sha256_hex(big));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file_sha256_hex(fifo).error().text, "open " + fifo + ": not a regular file");
}

}  // namespace
}  // namespace platform
