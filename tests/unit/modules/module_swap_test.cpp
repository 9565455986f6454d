// The new modules directory built beside the old one and swapped in whole.

#include "modules/module_swap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace modules {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

/// The names in `dir` but "." and "..".
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (d != nullptr) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  }
  if (d != nullptr) ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ModulesSwap, TheNewDirectoryReplacesTheOldOneWholeAndOnlyThen) {
  for (bool old_there : {false, true}) {
    SCOPED_TRACE(old_there ? "over an old modules directory" : "where there was none");
    test_support::TempDir dir;
    if (old_there) dir.write("p/modules/stale/file", "old\n");
    const std::string modules_dir = dir.file("p/modules");
    ModulesSwap swap;
    ASSERT_TRUE(swap.prepare(modules_dir));
    const std::vector<std::string> beside = names_in(dir.file("p"));
    ASSERT_EQ(beside.size(), old_there ? 2u : 1u);
    EXPECT_EQ(beside[0].substr(0, 13), ".modules.new-");
    const platform::Result<std::string> scratch = swap.scratch("m/0");
    ASSERT_TRUE(scratch);
    dir.write(scratch->substr(dir.path().size() + 1) + "/main.tf", "new\n");
    ASSERT_TRUE(swap.install(*scratch, "infra/net"));
    EXPECT_EQ(exists(dir.file("p/modules/stale/file")), old_there);  // untouched until the swap
    ASSERT_TRUE(swap.swap());
    EXPECT_EQ(test_support::read_file(dir.file("p/modules/infra/net/main.tf")), "new\n");
    EXPECT_FALSE(exists(dir.file("p/modules/stale")));
    ASSERT_TRUE(swap.discard());
    EXPECT_EQ(names_in(dir.file("p")), std::vector<std::string>{"modules"});
  }
}

TEST(ModulesSwap, AModuleBehindALinkAnotherModuleCommittedIsRefused) {
  test_support::TempDir dir;
  dir.write("outside/keep", "keep\n");
  ModulesSwap swap;
  ASSERT_TRUE(swap.prepare(dir.file("p/modules")));
  const std::string a = swap.scratch("m/0").value();
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), (a + "/link").c_str()), 0);
  ASSERT_TRUE(swap.install(a, "a"));
  const platform::Result<> refused = swap.install(swap.scratch("m/1").value(), "a/link/pwn");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("outside the modules directory"), std::string::npos);
  EXPECT_EQ(names_in(dir.file("outside")), std::vector<std::string>{"keep"});
}

TEST(ModulesSwap, ARunThatStopsBeforeTheSwapLeavesNothingBehind) {
  test_support::TempDir dir;
  dir.write("p/modules/kept", "old\n");
  {
    ModulesSwap swap;
    ASSERT_TRUE(swap.prepare(dir.file("p/modules")));
    ASSERT_TRUE(swap.scratch("m/0"));
  }
  EXPECT_EQ(names_in(dir.file("p")), std::vector<std::string>{"modules"});
  EXPECT_EQ(test_support::read_file(dir.file("p/modules/kept")), "old\n");
}

}  // namespace
}  // namespace modules
