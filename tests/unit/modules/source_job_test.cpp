// One source's job in the fetch step, run with real git: the cache repository used, checked and
// bypassed, and an id that names a tag refused.

#include "modules/source_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "git_repos.h"
#include "modules/bare_repository.h"
#include "modules/git_source.h"
#include "modules/source_repository.h"
#include "platform/unique_fd.h"

namespace modules {
namespace {

using modules_test::git;

/// A fetch step of one source's modules into a swap beside `dir`/modules, through the cache
/// `dir`/cache.
class SourceStep {
 public:
  explicit SourceStep(const test_support::TempDir& dir)
      : cache_root_(dir.make_dir("cache")), cache_(cache_root_) {
    ::chmod(cache_root_.c_str(), 0700);
    EXPECT_TRUE(swap_.prepare(dir.file("modules")));
  }

  /// Runs the job of `plan` (all of one source); the step's result.
  platform::Result<> run(Plan& plan) {
    ModuleBlocks blocks(plan.size());
    StepState step{blocks};
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < plan.size(); ++i) members.push_back(i);
    SourceJob job(members, plan, step, swap_, cache_);
    return run_step({&job}, step, nullptr);
  }

  const std::string& cache_root() const { return cache_root_; }

 private:
  std::string cache_root_;
  ModuleCache cache_;
  ModulesSwap swap_;
};

PlannedModule planned(const std::string& name, const std::string& source,
                      const std::string& version, const std::string& commit, bool locked) {
  return PlannedModule{name, Module{source, version}, fetch_url(source), commit, locked, {}};
}

TEST(SourceJob, AWarmCacheIsCheckedBeforeItsFilesAreExported) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  const std::string source = modules_test::make_source(dir, "net");
  const std::string v1 = git("--git-dir=" + source + " rev-parse v1^{commit}");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  SourceStep step(dir);
  Plan cold = {planned("a", source, v1, v1, false), planned("b", source, main, main, false)};
  ASSERT_TRUE(step.run(cold));
  EXPECT_EQ(test_support::read_file(cold[0].scratch + "/v1.txt"), "v1\n");
  EXPECT_EQ(test_support::read_file(cold[1].scratch + "/main.txt"), "main\n");
  EXPECT_EQ(captured.log().find(" fsck "), std::string::npos);  // all of it entered just now

  Plan warm = {planned("a", source, "v1", v1, true)};
  ASSERT_TRUE(step.run(warm));
  const std::string log = captured.log();
  const std::size_t fsck = log.find(" fsck --no-dangling");
  ASSERT_NE(fsck, std::string::npos);
  EXPECT_NE(log.find(" rev-parse " + v1 + "^{commit}\n", fsck), std::string::npos);
  EXPECT_EQ(log.find(" fetch ", fsck), std::string::npos);
  EXPECT_EQ(captured.out(), "");  // the checks say nothing when they pass
  EXPECT_EQ(test_support::read_file(warm[0].scratch + "/v1.txt"), "v1\n");
}

TEST(SourceJob, ACloneOfANewSourceBecomesItsCacheRepository) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  const std::string source = modules_test::make_source(dir, "net");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  SourceStep step(dir);
  Plan plan = {planned("net", source, "main", "", false)};
  ASSERT_TRUE(step.run(plan));
  EXPECT_EQ(plan[0].commit, main);
  EXPECT_EQ(test_support::read_file(plan[0].scratch + "/main.txt"), "main\n");
  struct stat st;
  EXPECT_NE(::lstat((plan[0].scratch + "/.git").c_str(), &st), 0);
  const std::string repo = step.cache_root() + "/" + cache_repo_name(fetch_url(source));
  EXPECT_TRUE(is_bare_repository(repo));  // its config the tool's own
  EXPECT_TRUE(keeps_commit(repo, main));
  EXPECT_EQ(git("--git-dir=" + repo + " fsck --no-dangling --no-progress"), "");
  EXPECT_NE(::lstat((repo + ".clone").c_str(), &st), 0);
}

TEST(SourceJob, ACacheRepositoryAnotherRunHoldsIsBypassed) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  const std::string source = modules_test::make_source(dir, "net");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  SourceStep step(dir);
  const std::string name = cache_repo_name(fetch_url(source));
  const std::string lock_path = step.cache_root() + "/" + name.substr(0, name.size() - 4) + ".lock";
  platform::UniqueFd other_run(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(other_run.get(), LOCK_EX), 0);
  Plan plan = {planned("net", source, main, main, false)};
  ASSERT_TRUE(step.run(plan));
  EXPECT_NE(captured.log().find("[INFO] The cache of " + source +
                                " is in use by another run; fetching it without the cache.\n"),
            std::string::npos);
  struct stat st;
  EXPECT_NE(::stat((step.cache_root() + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(test_support::read_file(plan[0].scratch + "/main.txt"), "main\n");
}

TEST(SourceJob, AnIdThatNamesATagIsRefused) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "from the lock" : "written as the version");
    test_support::TempDir dir;
    modules_test::CapturedOutput captured(dir);
    const std::string source = modules_test::make_source(dir, "net");
    const std::string tag = git("--git-dir=" + source + " rev-parse v1");
    const std::string commit = git("--git-dir=" + source + " rev-parse v1^{commit}");
    SourceStep step(dir);
    Plan plan = {
        planned("net", source, locked ? "v1" : tag, tag, locked),
        planned("web", source, "main", git("--git-dir=" + source + " rev-parse main"), true)};
    platform::Result<> ran = step.run(plan);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, std::string(kFetchFailed));
    const std::string refusal =
        locked ? "[ERROR] Module \"net\": Terrafile.lock has " + tag +
                     ", which is a tag, not a commit. Delete the module's entry in Terrafile.lock "
                     "to resolve it again.\n"
               : "[ERROR] Module \"net\": version " + tag +
                     " is a tag, not a commit; write the commit it points at, " + commit + ".\n";
    EXPECT_NE(captured.log().find(refusal), std::string::npos) << captured.log();
    EXPECT_EQ(captured.log().find("checkout"), std::string::npos);
  }
}

}  // namespace
}  // namespace modules
