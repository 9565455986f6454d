// What a killed locked fetch left, removed by the next one: its own kinds of leftover only.

#include "modules/fetch_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace modules {
namespace {

// Uses lstat so that a link counts as present by itself, whatever has become of its target.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A leftover folder is a dot, the modules folder's name, ".kavrel-" or ".new-", and six letters or
// digits: Ab12Cd matches, while toolong1 (eight), short (five) and Ab.2Cd do not. After
// "Terrafile.lock.tmp-" the suffix may contain dashes, as in 123-4, but may not be empty or
// contain a dot.
TEST(FetchLeftovers, OnlyTheFetchsOwnKindsAreRemovedAndLinksAreNotFollowed) {
  test_support::TempDir dir;
  dir.write("outside/keep", "keep\n");
  dir.write("p/.modules.kavrel-Ab12Cd/new/net/v1.txt", "v1\n");
  dir.make_dir("p/.modules.new-Zz99Yy");
  // A link whose name matches is removed as a link; the file behind it in `outside` must survive,
  // which the last check confirms.
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("p/.modules.kavrel-Li9k00").c_str()),
            0);
  dir.write("p/Terrafile.lock.tmp-Qq11Ww", "x");
  dir.write("p/Terrafile.lock.tmp-123-4", "x");
  const char* kept[] = {"p/.modules.kavrel-toolong1", "p/.modules.kavrel-short",
                        "p/.other.kavrel-Ab12Cd",     "p/modules.kavrel-Ab12Cd",
                        "p/.modules.kavrel-Ab.2Cd",   "p/Terrafile.lock.tmp-",
                        "p/Terrafile.lock",           "p/Terrafile.lock.tmp-a.b"};
  // Every kept name becomes a folder with a file in it, even Terrafile.lock, so only the name sets
  // it apart.
  for (const char* name : kept) dir.write(std::string(name) + "/x", "x");

  const std::vector<Leftover> removed =
      remove_fetch_leftovers(dir.file("p/modules"), dir.file("p/Terrafile.lock"));
  std::vector<std::string> paths;
  for (const Leftover& l : removed) {
    EXPECT_EQ(l.error, "") << l.path;
    paths.push_back(l.path.substr(dir.path().size() + 1));
  }
  // Sorted because the order of removal is not part of what is tested.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"p/.modules.kavrel-Ab12Cd", "p/.modules.kavrel-Li9k00",
                                             "p/.modules.new-Zz99Yy", "p/Terrafile.lock.tmp-123-4",
                                             "p/Terrafile.lock.tmp-Qq11Ww"}));
  for (const std::string& path : paths) EXPECT_FALSE(exists(dir.file(path))) << path;
  for (const char* name : kept) EXPECT_TRUE(exists(dir.file(name))) << name;
  EXPECT_EQ(test_support::read_file(dir.file("outside/keep")), "keep\n");
}

// With a modules path that has no folder part, the search covers the working directory, and the
// reported path gets no "./" in front.
TEST(FetchLeftovers, AModulesDirectoryInTheWorkingDirectoryIsNamedAsItIs) {
  test_support::TempDir dir;
  dir.make_dir("w/.mods.kavrel-Ab12Cd");
  const std::string here = dir.file("w");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  const std::vector<Leftover> removed = remove_fetch_leftovers("mods", "Terrafile.lock");
  // Goes back before the results are checked: a failing ASSERT returns at once and would leave
  // later tests running in a folder that is about to be removed.
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, ".mods.kavrel-Ab12Cd");
  EXPECT_FALSE(exists(dir.file("w/.mods.kavrel-Ab12Cd")));
}

}  // namespace
}  // namespace modules
