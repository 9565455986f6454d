// The locked fetch's plan: what the lock and the Terrafile say each module's commit is.

#include "modules/fetch_plan.h"

#include <gtest/gtest.h>

namespace modules {
namespace {

// Forty hex digits each, the form of a full commit id, so either can stand as a version that names
// a commit. No repository is needed.
const std::string kOld(40, 'a');
const std::string kNew(40, 'b');

// A lock entry counts only if both source and version match. "moved" differs in source and
// "edited" in version, so both are planned with no commit, as is "fresh", which has no entry.
// "commit" has no entry either, but its version is a full id and is taken as the commit with
// `locked` false.
TEST(FetchPlan, TheLockServesOnlyTheEntryOfTheSameSourceAndVersion) {
  const ModuleLock lock = {
      {"kept", {"/src/kept.git", "v1", kOld}},       {"moved", {"/src/other.git", "v1", kOld}},
      {"edited", {"/src/edited.git", "v1", kOld}},   {"pinned", {"/src/pinned.git", kNew, kNew}},
      {"dropped", {"/src/dropped.git", "v1", kOld}},
  };
  const ModuleMap modules = {
      {"kept", {"/src/kept.git", "v1"}},
      {"moved", {"/src/moved.git", "v1"}},
      {"edited", {"/src/edited.git", "v2"}},
      {"pinned", {"/src/pinned.git", kNew}},
      {"fresh", {"/src/fresh.git", "main"}},
      {"commit", {"/src/c.git", kOld}},
      {"remote", {"git@example.invalid:x/remote.git", "main"}},
  };
  platform::Result<Plan> plan = plan_fetch(modules, lock);
  ASSERT_TRUE(plan) << plan.error().text;
  // Must hold before the loop, which uses the plan's index to read `expected`.
  ASSERT_EQ(plan->size(), modules.size());
  const struct {
    std::string commit;
    bool locked;
    std::string url;
  } expected[] = {
      {kOld, false, "file:///src/c.git"},  // commit
      {"", false, "file:///src/edited.git"},  {"", false, "file:///src/fresh.git"},
      {kOld, true, "file:///src/kept.git"},   {"", false, "file:///src/moved.git"},
      {kNew, true, "file:///src/pinned.git"}, {"", false, "git@example.invalid:x/remote.git"},
  };
  for (std::size_t i = 0; i < plan->size(); ++i) {
    SCOPED_TRACE((*plan)[i].name);
    EXPECT_EQ((*plan)[i].commit, expected[i].commit);
    EXPECT_EQ((*plan)[i].locked, expected[i].locked);
    EXPECT_EQ((*plan)[i].url, expected[i].url);
  }
  // Once resolved, the plan is the new lock: entries of modules no longer listed are gone.
  for (PlannedModule& p : *plan) {
    // Stands in for resolving: the four modules without a commit (edited, fresh, moved, remote)
    // get one, and the others keep theirs.
    if (p.commit.empty()) p.commit = kNew;
  }
  const ModuleLock updated = lock_of(*plan);
  EXPECT_EQ(updated.size(), modules.size());
  EXPECT_EQ(updated.count("dropped"), 0u);
  // The new entry takes v2 from the Terrafile and replaces the old pair of v1 and kOld.
  EXPECT_EQ(updated.at("edited"), (LockEntry{"/src/edited.git", "v2", kNew}));
}

// Source and version both match the lock here, but the version is itself a commit, kNew, while the
// entry records kOld. The plan fails and names both commits instead of choosing one.
TEST(FetchPlan, ALockedCommitNeverOverridesTheCommitTheTerrafileNames) {
  const ModuleLock lock = {{"net", {"/src/net.git", kNew, kOld}}};
  platform::Result<Plan> plan = plan_fetch({{"net", {"/src/net.git", kNew}}}, lock);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().text,
            "[ERROR] Module \"net\": the Terrafile asks for commit " + kNew +
                ", but Terrafile.lock has " + kOld +
                ". Delete the module's entry in Terrafile.lock (or write the commit you want in "
                "the Terrafile). Aborting.");
}

}  // namespace
}  // namespace modules
