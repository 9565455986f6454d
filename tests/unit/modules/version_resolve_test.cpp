// Branches and tags resolved from git ls-remote listings.

#include "modules/version_resolve.h"

#include <gtest/gtest.h>

namespace modules {
namespace {

const std::string kBranch(40, 'b');
const std::string kTag(40, 't');  // not hex: skipped as no id
const std::string kTagObject(40, 'e');
const std::string kPeeled(40, 'c');
const std::string kLight(40, 'd');

TEST(VersionResolve, BranchFirstThenTheTagsCommit) {
  const struct {
    std::string listing;
    std::string version;
    std::string commit;
  } cases[] = {
      {kBranch + "\trefs/heads/v1\n" + kTagObject + "\trefs/tags/v1\n" + kPeeled +
           "\trefs/tags/v1^{}\n",
       "v1", kBranch},
      // An annotated tag stands for the commit it points at, whatever the order of the lines.
      {kPeeled + "\trefs/tags/v1^{}\n" + kTagObject + "\trefs/tags/v1\n", "v1", kPeeled},
      {kTagObject + "\trefs/tags/v1\n" + kPeeled + "\trefs/tags/v1^{}", "v1", kPeeled},
      {kLight + "\trefs/tags/v1\n", "v1", kLight},
      // Other refs, and lines that are not id and ref, say nothing.
      {kBranch + "\trefs/heads/v10\n" + kLight + "\trefs/tags/x/v1\n", "v1", ""},
      {kTag + "\trefs/heads/v1\n" + "warning: x\n\n", "v1", ""},
      {"", "main", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(commit_of(c.listing, c.version), c.commit);
  }
}

TEST(VersionResolve, TheListingAsksForEachVersionsPeeledLine) {
  EXPECT_EQ(ls_remote_args("file:///r.git", {"v1", "main"}),
            (std::vector<std::string>{"ls-remote", "file:///r.git", "refs/heads/v1", "refs/tags/v1",
                                      "refs/tags/v1^{}", "refs/heads/main", "refs/tags/main",
                                      "refs/tags/main^{}"}));
}

}  // namespace
}  // namespace modules
