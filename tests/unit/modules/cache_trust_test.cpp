// The module cache's folders are trusted only when they are the user's own and closed to others.

#include "modules/cache_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace modules {
namespace {

// Permission bits of `path` itself, including the set-id and sticky bits, without following a
// link. A failed lstat gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Walks one cache root through changing modes. An empty folder open to others can be closed and
// used, but once it holds an entry the same fault is refused and its mode is left alone.
TEST(CacheTrust, FoldersOpenToOthersAreRefusedUnlessEmpty) {
  test_support::TempDir dir;
  // The modes are set with chmod after creation, so the umask of whoever runs the test does not
  // matter.
  const std::string root = dir.make_dir("kavrel/git");
  ::chmod(dir.file("kavrel").c_str(), 0700);
  ::chmod(root.c_str(), 0755);
  EXPECT_TRUE(check_cache_root(root));  // readable by others is fine, writable is not

  ::chmod(root.c_str(), 0777);
  ASSERT_TRUE(check_cache_root(root));  // empty: closed and kept
  EXPECT_EQ(mode_of(root), 0700u);

  // One entry is enough to make the root count as not empty. The mode that follows, 0770, opens it
  // to the group only, which is still refused.
  dir.make_dir("kavrel/git/net-0123.git");
  ::chmod(root.c_str(), 0770);
  platform::Result<> refused = check_cache_root(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "it can be written by others (mode 0770)");
  EXPECT_EQ(mode_of(root), 0770u);  // what may have been planted is not made the user's

  ::chmod(root.c_str(), 0700);
  ::chmod(dir.file("kavrel").c_str(), 0775);
  // The root is back at 0700, so only its parent is at fault, and the message has to name the
  // parent.
  refused = check_cache_root(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "its folder " + dir.file("kavrel") + " can be written by others (mode 0775)");
}

// A repository that does not exist yet is accepted. One writable by others is refused even though
// it is empty here, unlike a cache root, which would be closed and kept.
TEST(CacheTrust, RepositoriesAreCheckedAsTheyAreAndALinkIsNoFolder) {
  test_support::TempDir dir;
  const std::string repo = dir.make_dir("git/net.git");
  EXPECT_TRUE(check_cache_repository(dir.file("git/missing.git")));
  ::chmod(repo.c_str(), 0700);
  EXPECT_TRUE(check_cache_repository(repo));
  ::chmod(repo.c_str(), 0722);
  platform::Result<> refused = check_cache_repository(repo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "it can be written by others (mode 0722)");

  // The target still has mode 0722, so the different message below shows that the link itself is
  // judged and not the folder behind it.
  ASSERT_EQ(::symlink(repo.c_str(), dir.file("git/link.git").c_str()), 0);
  refused = check_cache_repository(dir.file("git/link.git"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "it is not a directory");
}

TEST(CacheTrust, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another uid";
  test_support::TempDir dir;
  const std::string root = dir.make_dir("kavrel/git");
  ::chmod(root.c_str(), 0700);
  // With the mode at 0700, the owner is the only thing left to refuse. Both checks must report it
  // in the same words.
  ASSERT_EQ(::chown(root.c_str(), 4242, 4242), 0);
  platform::Result<> refused = check_cache_root(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "it belongs to uid 4242");
  refused = check_cache_repository(root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "it belongs to uid 4242");
}

}  // namespace
}  // namespace modules
