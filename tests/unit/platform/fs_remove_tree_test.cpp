// Removing a tree without following its links.

#include "platform/fs_remove_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform::fs {
namespace {

// The link sits inside the tree and points at a sibling directory, so a removal that followed it
// would delete outside/keep. The final lstat looks at the name itself and would notice even a
// dangling link left there.
TEST(RemoveTree, RemovesALinkNeverItsTarget) {
  test_support::TempDir dir;
  dir.write("outside/keep", "keep\n");
  dir.write("tree/a/b/file", "x");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/a/link").c_str()), 0);
  EXPECT_TRUE(remove_tree(dir.file("tree")));
  struct stat st;
  EXPECT_NE(::lstat(dir.file("tree").c_str(), &st), 0);
  EXPECT_EQ(test_support::read_file(dir.file("outside/keep")), "keep\n");
  EXPECT_TRUE(remove_tree(dir.file("tree")));  // gone already: fine
}

}  // namespace
}  // namespace platform::fs
