/*
 * Checks reading a file that must be a regular one and must fit a byte limit given by the caller.
 * Content comes back unchanged, and a refusal names the path and the reason.
 */
#include "platform/fs_regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform {
namespace {

using test_support::TempDir;

TEST(RegularFile, ReadsAPlainFileWithinItsLimit) {
  TempDir dir;
  const std::string path = dir.write("record", "abc");
  // The limit is inclusive: three bytes pass with a limit of 3, and an empty file passes with 0.
  // The table below has the other side, three bytes against 2.
  auto read = fs::read_regular_file(path, 3);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, "abc");
  auto empty = fs::read_regular_file(dir.write("empty", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(RegularFile, RefusesWhatIsNoPlainFileNamingThePath) {
  TempDir dir;
  const std::string target = dir.write("target", "abc");
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = dir.file("fifo");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.make_dir("folder");
  struct Case {
    std::string path;
    std::size_t limit;
    std::string error;
  };
  const Case cases[] = {
      {link, 100, "open " + link + ": is a symbolic link"},
      {fifo, 100, "open " + fifo + ": not a regular file"},
      {folder, 100, "open " + folder + ": not a regular file"},
      {"/dev/null", 100, "open /dev/null: not a regular file"},
      {dir.file("missing"), 100, "open " + dir.file("missing") + ": no such file or directory"},
      {target, 2, "read " + target + ": larger than 2 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = fs::read_regular_file(c.path, c.limit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, c.error);
  }
}

}  // namespace
}  // namespace platform
