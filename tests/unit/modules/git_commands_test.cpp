// The locked fetch's git commands run on real repositories: what enters the cache is kept under
// its ref, no hook of the repository runs, a damaged object is found, a tag is told from a commit.

#include "modules/git_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git_repos.h"
#include "modules/bare_repository.h"
#include "temp_dir.h"

namespace modules {
namespace {

using modules_test::git;
using modules_test::run;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

/// A cache repository holding `commit` of `source`, fetched with fetch_command.
std::string cached(const test_support::TempDir& dir, const std::string& source,
                   const std::string& commit) {
  std::string repo = dir.file("cache.git");
  EXPECT_TRUE(make_bare_repository(repo, false));
  EXPECT_EQ(run(fetch_command(repo, "file://" + source, {commit})), 0);
  return repo;
}

TEST(GitCommands, AFetchKeepsItsCommitsAndRunsNoHookOfTheRepository) {
  test_support::TempDir dir;
  const std::string source = modules_test::make_source(dir, "net");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  const std::string repo = dir.file("cache.git");
  ASSERT_TRUE(make_bare_repository(repo, false));
  for (const char* hook : {"reference-transaction", "post-checkout"}) {
    dir.write(std::string("cache.git/hooks/") + hook, "#!/bin/sh\ntouch " + dir.file("ran") + "\n",
              0755);
  }
  ASSERT_EQ(run(fetch_command(repo, "file://" + source, {main})), 0);
  EXPECT_TRUE(keeps_commit(repo, main));
  ASSERT_EQ(run(export_command(repo, main, dir.make_dir("out"))), 0);
  EXPECT_EQ(test_support::read_file(dir.file("out/main.txt")), "main\n");
  EXPECT_FALSE(exists(dir.file("out/.git")));
  EXPECT_FALSE(exists(dir.file("ran")));
}

TEST(GitCommands, VerificationFindsAnObjectThatIsNotWhatItsIdSays) {
  test_support::TempDir dir;
  const std::string source = modules_test::make_source(dir, "net");
  const std::string main = git("--git-dir=" + source + " rev-parse main");
  const std::string repo = cached(dir, source, main);
  EXPECT_EQ(run(verify_command(repo)), 0);
  // Every object loose (loose ones are read after packs), then the blob of main.txt replaced by
  // the loose object of other content: a loose file holds no id, only its place names one.
  git("--git-dir=" + repo + " repack -q -a -d");
  std::system(("mv " + repo + "/objects/pack/*.pack " + dir.file("all.pack") + " && rm -f " + repo +
               "/objects/pack/*")
                  .c_str());
  git("--git-dir=" + repo + " unpack-objects -q < " + dir.file("all.pack"));
  const std::string blob = git("--git-dir=" + source + " rev-parse main:main.txt");
  dir.write("forged.txt", "forged\n");
  const std::string forged = git("--git-dir=" + repo + " hash-object -w " + dir.file("forged.txt"));
  const std::string at = repo + "/objects/" + blob.substr(0, 2) + "/" + blob.substr(2);
  ::chmod(at.c_str(), 0644);
  dir.write(
      "cache.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2),
      test_support::read_file(repo + "/objects/" + forged.substr(0, 2) + "/" + forged.substr(2)));
  ASSERT_EQ(git("--git-dir=" + repo + " cat-file blob " + blob), "forged");  // git reads it as is
  EXPECT_NE(run(verify_command(repo)), 0);
}

TEST(GitCommands, TheCommitCheckTellsATagFromItsCommit) {
  test_support::TempDir dir;
  const std::string source = modules_test::make_source(dir, "net");
  const std::string tag = git("--git-dir=" + source + " rev-parse v1");
  const std::string commit = git("--git-dir=" + source + " rev-parse v1^{commit}");
  ASSERT_NE(tag, commit);
  const std::string repo = cached(dir, source, tag);
  const platform::process::Command check = commit_check_command(repo, {tag, commit});
  std::string args;
  for (std::size_t i = 1; i < check.args.size(); ++i) args += " '" + check.args[i] + "'";
  EXPECT_EQ(git("'" + check.args[0] + "'" + args), commit + "\n" + commit);
}

}  // namespace
}  // namespace modules
