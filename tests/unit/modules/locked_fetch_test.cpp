// The locked fetch as a whole, with real git: every module at its commit, the lock written with
// it, and a failure that leaves the modules directory and the lock as they were.

#include "modules/locked_fetch.h"

#include <gtest/gtest.h>

#include "captured_output.h"
#include "git_repos.h"
#include "modules/fetch_step.h"
#include "scoped_cwd.h"
#include "scoped_env.h"

namespace modules {
namespace {

using modules_test::git;

TEST(LockedFetch, WritesTheLockWithTheModulesAndKeepsBothWhenAModuleFails) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  test_support::ScopedEnv env;
  env.set("XDG_CACHE_HOME", dir.file("xdg"));
  const std::string source = modules_test::make_source(dir, "net");
  const std::string v1 = git("--git-dir=" + source + " rev-parse v1^{commit}");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  dir.make_dir("p");
  modules_test::ScopedCwd cwd(dir.file("p"));

  const ModuleMap modules = {{"net", {source, "v1"}}, {"web", {source, "main"}}};
  platform::Result<> fetched = fetch_locked(modules, "modules", "Terrafile.lock");
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(test_support::read_file(dir.file("p/modules/net/v1.txt")), "v1\n");
  EXPECT_EQ(test_support::read_file(dir.file("p/modules/web/main.txt")), "main\n");
  const std::string lock = test_support::read_file(dir.file("p/Terrafile.lock"));
  EXPECT_NE(lock.find("commit: " + v1), std::string::npos) << lock;  // the tag's commit
  EXPECT_NE(lock.find("commit: " + main), std::string::npos) << lock;

  fetched = fetch_locked({{"net", {source, "v1"}}, {"web", {source, "no-such-branch"}}}, "modules",
                         "Terrafile.lock");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().text, std::string(kFetchFailed));
  EXPECT_NE(captured.log().find("[ERROR] Module \"web\": version \"no-such-branch\" is neither a "
                                "branch nor a tag of " +
                                source + "."),
            std::string::npos);
  EXPECT_EQ(test_support::read_file(dir.file("p/Terrafile.lock")), lock);
  EXPECT_EQ(test_support::read_file(dir.file("p/modules/web/main.txt")), "main\n");
}

TEST(LockedFetch, ALockThatTheToolCannotHaveWrittenIsRefusedBeforeAnythingRuns) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  const std::string commit(40, 'a');
  dir.write("p/Terrafile.lock", "net:\n  source: /x\n  version: v1\n  commit: " + commit +
                                    "\n  commit: " + commit + "\n");
  modules_test::ScopedCwd cwd(dir.file("p"));
  platform::Result<> fetched = fetch_locked({{"net", {"/x", "v1"}}}, "modules", "Terrafile.lock");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().text,
            "[ERROR] Terrafile.lock: line 5: the key \"commit\" is given twice. Fix the file or "
            "delete it (every module is then resolved again). Aborting.");
  EXPECT_EQ(captured.log(), "");
}

}  // namespace
}  // namespace modules
