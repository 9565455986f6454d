// The run's cache: found through XDG_CACHE_HOME or HOME, made private, refused when not safe, and
// left aside only when it cannot take a write.

#include "modules/module_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace modules {
namespace {

/// Log lines go to a file of the test's own while it lives.
class CapturedLog {
 public:
  explicit CapturedLog(const test_support::TempDir& dir) : path_(dir.file("log")) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::log::set_output_fd_for_tests(fd_);
  }
  ~CapturedLog() {
    platform::log::set_output_fd_for_tests(2);
    ::close(fd_);
  }
  std::string text() const { return test_support::read_file(path_); }

 private:
  std::string path_;
  int fd_;
};

TEST(ModuleCache, MadePrivateWhereTheEnvironmentSays) {
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  env.set("XDG_CACHE_HOME", dir.file("xdg"));
  platform::Result<ModuleCache> cache = open_module_cache();
  ASSERT_TRUE(cache) << cache.error().text;
  EXPECT_TRUE(cache->in_use());
  EXPECT_EQ(cache->root(), dir.file("xdg/kavrel/git"));
  struct stat st;
  ASSERT_EQ(::stat(cache->root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string warning;
  EXPECT_FALSE(cache->cannot_be_written(&warning));  // room enough: the cache stays in use
  EXPECT_TRUE(cache->in_use());
}

TEST(ModuleCache, WithoutAPlaceTheRunGoesWithoutAfterAWarning) {
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  CapturedLog log(dir);
  env.unset("XDG_CACHE_HOME");
  env.unset("HOME");
  platform::Result<ModuleCache> cache = open_module_cache();
  ASSERT_TRUE(cache);
  EXPECT_FALSE(cache->in_use());
  EXPECT_NE(log.text().find("[WARN] No cache of module repositories (neither XDG_CACHE_HOME nor "
                            "HOME is set); fetching every module afresh.\n"),
            std::string::npos);
}

TEST(ModuleCache, AnUnsafeCacheEndsTheRunNamingIt) {
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  env.set("XDG_CACHE_HOME", dir.file("xdg"));
  dir.write("xdg/kavrel/git/planted.git/HEAD", "ref: refs/heads/main\n");
  ::chmod(dir.file("xdg/kavrel/git").c_str(), 0777);
  platform::Result<ModuleCache> cache = open_module_cache();
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.error().text, "[ERROR] The module cache " + dir.file("xdg/kavrel/git") +
                                    " is not safe to use: it can be written by others (mode "
                                    "0777). Remove it, or set XDG_CACHE_HOME to a folder of your "
                                    "own. Aborting.");
}

}  // namespace
}  // namespace modules
