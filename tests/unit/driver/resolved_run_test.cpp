/*
 * Checks how the account and environment are cut from the working directory, and how the state
 * bucket and key names are put together.
 */
#include "resolved_run.h"

#include <gtest/gtest.h>

namespace {

// The path is split as it stands, without cleaning. In "/a/shop-dev/" the part after the last
// slash is empty, so the environment is "". In "//shop-dev//staging" the empty part between the
// two slashes becomes the account.
TEST(ResolvedRun, AccountAndEnvironmentAreTheLastTwoComponents) {
  struct Case {
    const char* wd;
    const char* account;
    const char* environment;
  } cases[] = {
      {"/srv/infra/shop-dev/staging", "shop-dev", "staging"},
      {"/", "", ""},
      {"/shop-dev", "", "shop-dev"},
      {"/a/shop-dev/", "shop-dev", ""},
      {"//shop-dev//staging", "", "staging"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wd);
    auto [account, environment] = account_and_environment(c.wd);
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(environment, c.environment);
  }
}

TEST(ResolvedRun, DerivedNamesRepeatTheProject) {
  EXPECT_EQ(state_bucket_name("shop", "shop-prd", "prod"), "shop-shop-prd-prod-tfstate");
  EXPECT_EQ(state_key("shop", "shop-prd", "prod"), "shop-shop-prd-prod.tfstate");
}

}  // namespace
