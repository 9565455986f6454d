/*
 * Checks the exact argument lists built for Terraform's remote state, plan and apply commands, and
 * how the backend record is located and its type read. The two option builders, with and
 * with_init, fill a TerraformOptions value; the argument tests pass it to the three argument
 * functions and compare whole vectors or fixed positions, so order counts as much as content.
 * Setting backend_init switches all three functions to a second command set. The record tests are
 * independent of these: one drives the path through TF_DATA_DIR, the other feeds record text to
 * the type reader.
 */
#include "tf_helper/command_sets.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "scoped_env.h"
#include "tf_helper/backend_record.h"

namespace tf_helper {
namespace {

using Args = std::vector<std::string>;

// Leaves backend_init at its default, which the tests of the "remote config" and "-module-depth"
// forms depend on.
TerraformOptions with(std::vector<std::string> targets, bool encrypt = true) {
  TerraformOptions c;
  c.state.bucket = "shop-shop-dev-staging-tfstate";
  c.state.key = "shop-shop-dev-staging.tfstate";
  c.state.encrypt = encrypt;
  c.targets = std::move(targets);
  return c;
}

TEST(TerraformArgs, RemoteStateCarriesBucketKeyAndEncryption) {
  EXPECT_EQ(
      remote_state_args(with({}, true)),
      (Args{"remote", "config", "-backend=S3",
            "-backend-config=bucket=shop-shop-dev-staging-tfstate",
            "-backend-config=key=shop-shop-dev-staging.tfstate", "-backend-config=encrypt=true"}));
  // Encryption is the last argument in this form, so back() finds it, and false is written out
  // rather than omitted.
  EXPECT_EQ(remote_state_args(with({}, false)).back(), "-backend-config=encrypt=false");
}

TEST(TerraformArgs, PlanAndApplyWithoutTargets) {
  EXPECT_EQ(plan_args(with({})), (Args{"plan", "-module-depth=3", "-refresh=true",
                                       "-out=plans/plan.tfplan", "-var-file=params/env.tfvars"}));
  EXPECT_EQ(apply_args(with({})), (Args{"apply", "plans/plan.tfplan"}));
}

TEST(TerraformArgs, TargetsFollowInOrderUnchanged) {
  // The repeat, the space and the empty string show that targets are not deduplicated, split,
  // quoted or dropped; the empty one still yields "-target=".
  const TerraformOptions c = with({"first.a", "second b", "first.a", ""});
  const Args targets = {"-target=first.a", "-target=second b", "-target=first.a", "-target="};
  Args plan = plan_args(c);
  // Plan has five fixed arguments, so targets start at index 5, right after the variable file;
  // apply has two, so its targets start at 2.
  EXPECT_EQ(Args(plan.begin() + 5, plan.end()), targets);
  EXPECT_EQ(plan[4], "-var-file=params/env.tfvars");
  Args apply = apply_args(c);
  EXPECT_EQ(Args(apply.begin(), apply.begin() + 2), (Args{"apply", "plans/plan.tfplan"}));
  EXPECT_EQ(Args(apply.begin() + 2, apply.end()), targets);
}

// Builds on with() so that both command sets are checked against the same bucket and key.
TerraformOptions with_init(std::vector<std::string> targets, bool encrypt, bool lock) {
  TerraformOptions c = with(std::move(targets), encrypt);
  c.backend_init = true;
  c.state.lock = lock;
  return c;
}

TEST(TerraformArgs, InitCommandSet) {
  const Args init = {"init", "-input=false", "-backend-config=bucket=shop-shop-dev-staging-tfstate",
                     "-backend-config=key=shop-shop-dev-staging.tfstate",
                     "-backend-config=encrypt=true"};
  EXPECT_EQ(remote_state_args(with_init({}, true, false)), init);
  Args locked = init;
  // Locking appends one argument at the end; with lock off the setting is absent, not written as
  // false.
  locked.push_back("-backend-config=use_lockfile=true");
  EXPECT_EQ(remote_state_args(with_init({}, true, true)), locked);
  EXPECT_EQ(remote_state_args(with_init({}, false, false))[4], "-backend-config=encrypt=false");

  const TerraformOptions targeted = with_init({"a.b", "c d"}, true, false);
  EXPECT_EQ(plan_args(targeted),
            (Args{"plan", "-input=false", "-refresh=true", "-out=plans/plan.tfplan",
                  "-var-file=params/env.tfvars", "-target=a.b", "-target=c d"}));
  // Apply takes no targets in this set although plan does: the saved plan file already fixes what
  // is applied.
  EXPECT_EQ(apply_args(targeted), (Args{"apply", "-input=false", "plans/plan.tfplan"}));
}

TEST(BackendRecord, PathFollowsTfDataDir) {
  struct Case {
    const char* data_dir;  // null: unset
    const char* path;
  } cases[] = {
      {nullptr, ".terraform/terraform.tfstate"},
      {"", ".terraform/terraform.tfstate"},
      {"/var/tf/", "/var/tf/terraform.tfstate"},
      {"cache/tf", "cache/tf/terraform.tfstate"},
  };
  test_support::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_dir ? c.data_dir : "(unset)");
    if (c.data_dir == nullptr) {
      // Unset and empty are different environment states, yet both must give the .terraform
      // default.
      env.unset("TF_DATA_DIR");
    } else {
      env.set("TF_DATA_DIR", c.data_dir);
    }
    EXPECT_EQ(backend_record_path(), c.path);
  }
}

// The shape Terraform writes (indented JSON, nulls, nested objects, large integers, escapes).
constexpr const char* kTerraformRecord = R"({
    "version": 3,
    "serial": 1,
    "lineage": "4f1d1c8e-2b7a-6c1e-9a8b-0c4a2d3e5f61",
    "backend": {
        "type": "s3",
        "config": {
            "access_key": null,
            "assume_role": {"role_arn": "arn:aws:iam::111111111111:role/x\u003cy\u003e", "tags": {}},
            "bucket": "shop-shop-dev-staging-tfstate",
            "encrypt": true,
            "endpoints": null,
            "key": "shop-shop-dev-staging.tfstate",
            "max_retries": 5,
            "shared_config_files": ["a", "b\tc"],
            "use_lockfile": true
        },
        "hash": 18446744073709551615
    },
    "modules": [
        {
            "path": [
                "root"
            ],
            "outputs": {},
            "resources": {},
            "depends_on": []
        }
    ]
}
)";

// The type must be a string at backend.type in a top-level object, and the whole text must parse:
// the record cut off after "s3" fails although its type is already readable. Of two backend keys
// the last wins, so gcs followed by s3 gives s3.
TEST(BackendRecord, TypeOfTheRecord) {
  struct Case {
    std::string record;
    std::string type;  // empty: not a record
  } cases[] = {
      {kTerraformRecord, "s3"},
      {R"({"version":3,"backend":{"type":"local","config":{"path":null},"hash":1}})", "local"},
      {R"({"backend": {"type": "gcs"}, "backend": {"type": "s3"}})", "s3"},
      {"{\n\t\"backend\": {\n\t\t\"type\": \"s3\"\n\t}\n}\n", "s3"},
      {R"({"version": 3, "serial": 0})", ""},
      {R"({"backend": {"type": {"name": "s3"}}})", ""},
      {R"({"backend": "s3"})", ""},
      {R"(["backend", "s3"])", ""},
      {"", ""},
      {R"({"backend": {"type": "s3")", ""},
      {"\x01\x02", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    std::string type, err;
    // Success is expected exactly when the case lists a type; what a failed call leaves in type is
    // not checked.
    EXPECT_EQ(backend_type_of(c.record, &type, &err), !c.type.empty()) << err;
    if (!c.type.empty()) {
      EXPECT_EQ(type, c.type);
    }
  }
}

}  // namespace
}  // namespace tf_helper
