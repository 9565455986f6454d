/*
 * Compares the argument lists built for Terraform's commands, without running any of them. The
 * helper with() fills options for the command set that uses "remote config", and with_init() turns
 * the same options into those for the "init" set. Whole lists are compared, so the order of the
 * arguments is checked along with their text.
 */
#include "terraform/command_sets.h"

#include <gtest/gtest.h>

namespace terraform {
namespace {

using Args = std::vector<std::string>;

TerraformOptions with(std::vector<std::string> targets, bool encrypt = true) {
  TerraformOptions c;
  c.state.bucket = "shop-shop-dev-staging-tfstate";
  c.state.key = "shop-shop-dev-staging.tfstate";
  c.state.encrypt = encrypt;
  c.targets = std::move(targets);
  return c;
}

// Encryption that is off is written out as encrypt=false rather than left out.
TEST(TerraformArgs, RemoteStateCarriesBucketKeyAndEncryption) {
  EXPECT_EQ(
      remote_state_args(with({}, true)),
      (Args{"remote", "config", "-backend=S3",
            "-backend-config=bucket=shop-shop-dev-staging-tfstate",
            "-backend-config=key=shop-shop-dev-staging.tfstate", "-backend-config=encrypt=true"}));
  EXPECT_EQ(remote_state_args(with({}, false)).back(), "-backend-config=encrypt=false");
}

// apply names the very file that plan writes with -out, so the two paths must change together.
TEST(TerraformArgs, PlanAndApplyWithoutTargets) {
  EXPECT_EQ(plan_args(with({})), (Args{"plan", "-module-depth=3", "-refresh=true",
                                       "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"}));
  EXPECT_EQ(apply_args(with({})), (Args{"apply", "plans/plan.tfplan"}));
}

TEST(TerraformArgs, TargetsFollowInOrderUnchanged) {
  // The targets include a blank, a repeat and an empty text. Each becomes one argument of its own,
  // without quoting, merging or dropping.
  const TerraformOptions c = with({"first.a", "second b", "first.a", ""});
  const Args targets = {"-target=first.a", "-target=second b", "-target=first.a", "-target="};
  Args plan = plan_args(c);
  // The first five arguments of plan are fixed, so the targets start at index 5.
  EXPECT_EQ(Args(plan.begin() + 5, plan.end()), targets);
  EXPECT_EQ(plan[4], "-var-file=params/env.tfvars");
  Args apply = apply_args(c);
  // apply has two fixed arguments, the command and the plan file, and here the targets come after
  // them.
  EXPECT_EQ(Args(apply.begin(), apply.begin() + 2), (Args{"apply", "plans/plan.tfplan"}));
  EXPECT_EQ(Args(apply.begin() + 2, apply.end()), targets);
}

TerraformOptions with_init(std::vector<std::string> targets, bool encrypt, bool lock) {
  TerraformOptions c = with(std::move(targets), encrypt);
  c.backend_init = true;
  c.state.lock = lock;
  return c;
}

TEST(TerraformArgs, InitCommandSet) {
  // The encryption setting stands at index 4 of this list, which the check with encryption off
  // relies on.
  const Args init = {"init", "-input=false", "-backend-config=bucket=shop-shop-dev-staging-tfstate",
                     "-backend-config=key=shop-shop-dev-staging.tfstate",
                     "-backend-config=encrypt=true"};
  EXPECT_EQ(remote_state_args(with_init({}, true, false)), init);
  // Locking adds one argument at the end. Without it nothing is said about locking, unlike
  // encryption.
  Args locked = init;
  locked.push_back("-backend-config=use_lockfile=true");
  EXPECT_EQ(remote_state_args(with_init({}, true, true)), locked);
  EXPECT_EQ(remote_state_args(with_init({}, false, false))[4], "-backend-config=encrypt=false");

  const TerraformOptions targeted = with_init({"a.b", "c d"}, true, false);
  // In this set plan has no -module-depth but gains -input=false, which keeps Terraform from
  // stopping to ask questions.
  EXPECT_EQ(plan_args(targeted),
            (Args{"plan", "-input=false", "-refresh=true", "-out=plans/plan.tfplan",
                  "-var-file=params/env.tfvars", "-target=a.b", "-target=c d"}));
  // The targets are given to plan but not to apply here: a saved plan already fixes what will be
  // changed.
  EXPECT_EQ(apply_args(targeted), (Args{"apply", "-input=false", "plans/plan.tfplan"}));
}

}  // namespace
}  // namespace terraform
