// Files and directories made beside their target and renamed into place.

#include "platform/fs_beside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/fs_dirs.h"
#include "temp_dir.h"

namespace platform::fs {
namespace {

// Gives the permission bits with setuid, setgid and sticky, or 0 when stat fails, so a missing
// path fails a comparison with any mode other than 0.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FileBesideTest, TargetKeepsItsContentUntilCommittedAndNothingElseStays) {
  test_support::TempDir dir;
  const std::string target = dir.write("lock", "old\n");
  {
    // Goes out of scope without a commit, so its destructor has to remove the new file; the
    // listing after the block checks that.
    FileBeside dropped(target);
    ASSERT_TRUE(dropped.write("never placed\n"));
    EXPECT_EQ(directory_entries(dir.path()).size(), 2u);  // the target and the new file beside it
  }
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"lock"});
  EXPECT_EQ(test_support::read_file(target), "old\n");

  FileBeside file(target);
  ASSERT_TRUE(file.write("new\n", 0640));
  EXPECT_EQ(test_support::read_file(target), "old\n");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(test_support::read_file(target), "new\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"lock"});
}

TEST(FileBesideTest, FailuresNameTheShownPathAndLeaveNothingBehind) {
  test_support::TempDir dir;
  // The second argument is the path that errors show in place of the real one. Without it, as for
  // over_dir below, they name the target itself.
  FileBeside no_folder(dir.file("missing/f"), "shown/f");
  const Result<> opened = no_folder.write("x");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, "open shown/f: no such file or directory");

  dir.write("taken/inside", "x");  // a non-empty directory cannot be renamed over
  FileBeside over_dir(dir.file("taken"));
  ASSERT_TRUE(over_dir.write("x"));
  const Result<> placed = over_dir.commit();
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text, "rename " + dir.file("taken") + ": is a directory");
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"taken"});
}

TEST(UnderUmaskTest, AppliesTheProcessUmask) {
  // 0666 without the bits of 027 is 0640. The umask belongs to the whole process, so the old one
  // is put back before the second check, which then works with whatever value the test run has.
  const mode_t old = ::umask(027);
  EXPECT_EQ(under_umask(0666), 0640u);
  ::umask(old);
  EXPECT_EQ(under_umask(0666), 0666 & ~old);
}

TEST(DirectoryBesideTest, MadeHiddenBesideAndRenamedIntoPlace) {
  test_support::TempDir dir;
  const std::string target = dir.file("modules");
  DirectoryBeside staged;
  ASSERT_TRUE(staged.make(target));
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix
  // and leaves the random ending open.
  EXPECT_EQ(staged.path().rfind(dir.file(".modules.new-"), 0), 0u) << staged.path();
  ASSERT_TRUE(make_dirs(staged.path() + "/a/b"));
  ASSERT_TRUE(staged.commit(target));
  // A successful commit gives up the path, since the directory now lives under the target's name.
  EXPECT_TRUE(staged.path().empty());
  EXPECT_EQ(directory_entries(target), std::vector<std::string>{"a"});
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"modules"});
}

TEST(DirectoryBesideTest, NeverReplacesAFullDirectoryAndGoesWhenDropped) {
  test_support::TempDir dir;
  // The file inside matters: rename replaces an empty directory without complaint, and only a
  // non-empty one makes the commit fail.
  const std::string target = dir.write("repo.git/HEAD", "x");
  {
    DirectoryBeside staged;
    ASSERT_TRUE(staged.make(dir.file("repo.git")));
    // The temp dir's write takes a name relative to its root, so the root and the slash after it
    // are cut from the staged path.
    dir.write(staged.path().substr(dir.path().size() + 1) + "/deep/file", "y");
    const Result<> placed = staged.commit(dir.file("repo.git"));
    ASSERT_FALSE(placed);
    // Only the start is compared, because POSIX lets rename report a non-empty target with either
    // of two errors.
    EXPECT_EQ(placed.error().text.rfind("rename " + staged.path() + ": ", 0), 0u);
  }
  EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"repo.git"});
  EXPECT_EQ(test_support::read_file(target), "x");

  DirectoryBeside nowhere;
  const Result<> made = nowhere.make(dir.file("missing/modules"));
  ASSERT_FALSE(made);
  // The X's are the mkdtemp template: the call failed before it could fill them in, so the message
  // shows them as they are.
  EXPECT_EQ(made.error().text,
            "mkdir " + dir.file("missing/.modules.new-XXXXXX") + ": no such file or directory");
}

}  // namespace
}  // namespace platform::fs
