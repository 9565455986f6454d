// The exclusive advisory lock: taken, refused while held elsewhere, waited for.

#include "platform/fs_lock.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform::fs {
namespace {

TEST(ExclusiveFileLockTest, OneHolderAtATime) {
  test_support::TempDir dir;
  const std::string path = dir.file("repo.lock");
  ExclusiveFileLock first, second;
  ASSERT_TRUE(first.open_or_create(path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // made for the caller alone
  ASSERT_TRUE(second.open(path));
  EXPECT_EQ(first.try_lock(), Result<bool>(true));
  EXPECT_EQ(second.try_lock(), Result<bool>(false));
  first.release();
  EXPECT_EQ(second.try_lock(), Result<bool>(true));
}

TEST(ExclusiveFileLockTest, WaitsOnlyWhenHeldAndSaysSoFirst) {
  test_support::TempDir dir;
  const std::string path = dir.write("Terrafile", "x");
  ExclusiveFileLock holder, waiter;
  ASSERT_TRUE(holder.open(path));
  ASSERT_TRUE(holder.lock(nullptr));
  ASSERT_TRUE(waiter.open(path));
  int waits = 0;
  // The holder lets go when told of the waiter, so that the wait ends without a clock.
  ASSERT_TRUE(waiter.lock([&] {
    ++waits;
    holder.release();
  }));
  EXPECT_EQ(waits, 1);
  waiter.release();
  ASSERT_TRUE(waiter.open(path));
  ASSERT_TRUE(waiter.lock([&] { ++waits; }));
  EXPECT_EQ(waits, 1);  // free: no word of waiting
}

TEST(ExclusiveFileLockTest, OnlyRegularFilesAreOpened) {
  test_support::TempDir dir;
  const std::string folder = dir.make_dir("folder");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {folder, "open " + folder + ": not a regular file"},
      {dir.file("fifo"), "open " + dir.file("fifo") + ": not a regular file"},
      {dir.file("missing"), "open " + dir.file("missing") + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExclusiveFileLock lock;
    const Result<> opened = lock.open(c.path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, c.error);
  }
}

}  // namespace
}  // namespace platform::fs
