#include "tf_helper/tf_helper.h"

#include <gtest/gtest.h>

namespace tf_helper {
namespace {

using Args = std::vector<std::string>;

Config with(std::vector<std::string> targets, bool encrypt = true) {
  Config c;
  c.Bucket_name = "shop-shop-dev-staging-tfstate";
  c.State_filename = "shop-shop-dev-staging.tfstate";
  c.Encrypt_s3_state = encrypt;
  c.TargetsTF = std::move(targets);
  return c;
}

TEST(TerraformArgs, RemoteStateCarriesBucketKeyAndEncryption) {
  EXPECT_EQ(remote_state_args(with({}, true)),
            (Args{"remote", "config", "-backend=S3",
                  "-backend-config=bucket=shop-shop-dev-staging-tfstate",
                  "-backend-config=key=shop-shop-dev-staging.tfstate",
                  "-backend-config=encrypt=true"}));
  EXPECT_EQ(remote_state_args(with({}, false)).back(), "-backend-config=encrypt=false");
}

TEST(TerraformArgs, PlanAndApplyWithoutTargets) {
  EXPECT_EQ(plan_args(with({})), (Args{"plan", "-module-depth=3", "-refresh=true",
                                       "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"}));
  EXPECT_EQ(apply_args(with({})), (Args{"apply", "plans/plan.tfplan"}));
}

TEST(TerraformArgs, TargetsFollowInOrderUnchanged) {
  const Config c = with({"first.a", "second b", "first.a", ""});
  const Args targets = {"-target=first.a", "-target=second b", "-target=first.a", "-target="};
  Args plan = plan_args(c);
  EXPECT_EQ(Args(plan.begin() + 5, plan.end()), targets);
  EXPECT_EQ(plan[4], "-var-file=params/env.tfvars");
  Args apply = apply_args(c);
  EXPECT_EQ(Args(apply.begin(), apply.begin() + 2), (Args{"apply", "plans/plan.tfplan"}));
  EXPECT_EQ(Args(apply.begin() + 2, apply.end()), targets);
}

}  // namespace
}  // namespace tf_helper
