// The pieces of the locked module fetch that stand on their own: commit ids, Terrafile.lock read
// and written back, the URL and cache name of a source, the repositories the fetch keeps.

#include "modules/module_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "modules/bare_repository.h"
#include "modules/commit_id.h"
#include "modules/git_source.h"
#include "platform/fs.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace modules {
namespace {

const std::string kSha1(40, 'a');
const std::string kSha256 = std::string(63, '0') + "f";

TEST(CommitId, OnlyFortyOrSixtyFourLowerCaseHexDigits) {
  EXPECT_TRUE(is_commit_id(kSha1));
  EXPECT_TRUE(is_commit_id(kSha256));
  for (const std::string& not_one :
       {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'), std::string(40, 'g'),
        std::string("v1.0.0"), std::string(), std::string(63, 'a')}) {
    EXPECT_FALSE(is_commit_id(not_one)) << not_one;
  }
}

TEST(ModuleLock, WrittenSortedAndReadBackWithAwkwardTexts) {
  test_support::TempDir dir;
  ModuleLock lock = {
      {"web", {"git@example.invalid:infra/web.git", "main", kSha1}},
      {"a/nested: name", {"/repos/with space.git", "1.0", kSha256}},
      {"yes", {"-", "true", kSha1}},
  };
  const platform::Result<std::string> encoded = encode_module_lock(lock);
  ASSERT_TRUE(encoded) << encoded.error().text;
  const std::string& text = *encoded;
  EXPECT_EQ(text.substr(0, text.find('\n')), "'a/nested: name':");
  EXPECT_LT(text.find("\nweb:"), text.find("\n'yes':"));
  const std::string path = dir.file("Terrafile.lock");
  ASSERT_TRUE(platform::fs::write_file(path, text));
  const platform::Result<ModuleLock> back = read_module_lock(path);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, lock);
  EXPECT_EQ(lock_path_for("/p/shop-dev/Terrafile"), "/p/shop-dev/Terrafile.lock");
}

TEST(ModuleLock, ABadFileIsRefusedWithTheReason) {
  test_support::TempDir dir;
  const std::string path = dir.file("Terrafile.lock");
  struct Case {
    std::string text;
    std::string error_start;
  } cases[] = {
      {"net: [\n", "Failed to parse " + path + " yaml: yaml: "},
      {"- a\n", "Failed to parse " + path + " yaml: yaml: unmarshal errors:"},
      {"net:\n  source: x\n  version: v1\n",
       path + ": the entry of module \"net\" has no commit. Delete the entry"},
      {"net:\n  commit: ABC\n",
       path + ": the entry of module \"net\" has commit \"ABC\", which is not 40"},
      // The tool writes each key once: a repeated one (which would win silently) is refused.
      {"net:\n  commit: " + kSha1 + "\nnet:\n  commit: " + kSha1 + "\n",
       path + ": line 3: the key \"net\" is given twice. Fix the file or delete it"},
  };
  for (const Case& c : cases) {
    dir.write("Terrafile.lock", c.text);
    const platform::Result<ModuleLock> lock = read_module_lock(path);
    ASSERT_FALSE(lock) << c.text;
    EXPECT_EQ(lock.error().text.substr(0, c.error_start.size()), c.error_start)
        << lock.error().text;
  }
  const platform::Result<ModuleLock> none = read_module_lock(dir.file("missing.lock"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(GitSource, LocalPathsBecomeFileUrlsAndTheCacheFollowsXdg) {
  test_support::ScopedEnv env;
  EXPECT_EQ(fetch_url("/srv/git/net.git"), "file:///srv/git/net.git");
  EXPECT_EQ(fetch_url("/srv/100%/net.git"), "file:///srv/100%25/net.git");
  EXPECT_EQ(fetch_url("./net.git").substr(0, 8), "file:///");
  for (const char* remote : {"git@example.invalid:infra/net.git", "https://example.invalid/n.git",
                             "ssh://example.invalid/n.git", "example.invalid:net"}) {
    EXPECT_EQ(fetch_url(remote), remote);
  }
  env.set("HOME", "/home/u");
  env.set("XDG_CACHE_HOME", "/var/cache/u/");
  EXPECT_EQ(cache_root(), "/var/cache/u/kavrel/git");
  env.set("XDG_CACHE_HOME", "relative");
  EXPECT_EQ(cache_root(), "/home/u/.cache/kavrel/git");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(cache_root(), "/home/u/.cache/kavrel/git");
  const std::string name = cache_repo_name("git@example.invalid:infra/net.git");
  EXPECT_EQ(name.substr(0, 4), "net-");
  EXPECT_EQ(name.size(), 4 + 16 + 4);
  EXPECT_NE(name, cache_repo_name("git@example.invalid:other/net.git"));
  EXPECT_EQ(cache_repo_name("file:///../..").substr(0, 5), "repo-");
}

TEST(BareRepository, MadeWholeAndAskedForTheCommitsItKeeps) {
  test_support::TempDir dir;
  const std::string repo = dir.file("r.git");
  ASSERT_TRUE(make_bare_repository(repo, false));
  EXPECT_TRUE(is_bare_repository(repo));
  EXPECT_FALSE(keeps_commit(repo, kSha1));
  dir.write("r.git/refs/kavrel/" + kSha1, kSha1 + "\n");
  EXPECT_TRUE(keeps_commit(repo, kSha1));
  dir.write("r.git/packed-refs",
            "# pack-refs with: peeled\n" + kSha256 + " refs/kavrel/" + kSha256 + "\n");
  EXPECT_TRUE(keeps_commit(repo, kSha256));
  EXPECT_FALSE(make_bare_repository(repo, false));  // never over an existing one
  // A setting of the repository's own (here one that runs a command) makes it one to make again.
  const std::string config = test_support::read_file(repo + "/config");
  dir.write("r.git/config", config + "[core]\n\tfsmonitor = /bin/touch\n");
  EXPECT_FALSE(is_bare_repository(repo));
  dir.write("r.git/config", config);
  EXPECT_TRUE(is_bare_repository(repo));
  ::unlink((repo + "/HEAD").c_str());
  EXPECT_FALSE(is_bare_repository(repo));
}

}  // namespace
}  // namespace modules
