#include "tree_paths.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(TreePaths, ParentDirsRepeatsAndCapsTheCount) {
  EXPECT_EQ(parent_dirs(-1), "");
  EXPECT_EQ(parent_dirs(0), "");
  EXPECT_EQ(parent_dirs(1), "../");
  EXPECT_EQ(parent_dirs(3), "../../../");
  // A count far beyond any path depth stays bounded instead of exhausting memory.
  EXPECT_LE(parent_dirs(INT64_MAX).size(), 3u * (PATH_MAX + 1));
}

}  // namespace
