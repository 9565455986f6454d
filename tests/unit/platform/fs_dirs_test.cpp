// Directories made with their missing parents.

#include "platform/fs_dirs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform::fs {
namespace {

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(MakeDirsTest, MakesEveryMissingParentWithTheMode) {
  test_support::TempDir dir;
  // A fixed umask makes the modes predictable: 0777 becomes 0755, while 0700 has no bits that 022
  // could clear. It is restored before the checks.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(make_dirs(dir.file("cache/kavrel/git"), 0700));
  ASSERT_TRUE(make_dirs(dir.file("cache/kavrel/git"), 0700));  // there already: fine
  ASSERT_TRUE(make_dirs(dir.file("open/x"), 0777));
  ::umask(old);
  EXPECT_EQ(mode_of(dir.file("cache")), 0700u);
  EXPECT_EQ(mode_of(dir.file("cache/kavrel/git")), 0700u);
  EXPECT_EQ(mode_of(dir.file("open/x")), 0755u);
  // An empty path has no component to make, so it counts as success.
  EXPECT_TRUE(make_dirs(""));
}

// Parents are made from the top down, so the error names file/a, the first one that fails, and not
// the full path asked for.
TEST(MakeDirsTest, NamesTheDirectoryThatCouldNotBeMade) {
  test_support::TempDir dir;
  dir.write("file", "x");
  const Result<> made = make_dirs(dir.file("file/a/b"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "mkdir " + dir.file("file/a") + ": not a directory");
}

}  // namespace
}  // namespace platform::fs
