/*
 * Checks where Terraform's backend record is looked for and which backend type is read from its
 * text. The path depends on TF_DATA_DIR, which is changed through ScopedEnv, while the type is
 * taken from a string, so neither test needs a file or a Terraform program.
 */
#include "terraform/backend_record.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace terraform {
namespace {

// An empty variable counts as unset, a trailing slash is not doubled, and a relative directory
// stays relative.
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
  // One object serves all the cases: it keeps the value from before its first change, so the loop
  // may set and unset freely.
  test_support::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_dir ? c.data_dir : "(unset)");
    if (c.data_dir == nullptr) {
      // The variable is removed explicitly, since the environment the tests run in may have it
      // set.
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

// A record counts when its backend is an object whose type is text. Of two backend keys the later
// one wins, so gcs followed by s3 gives s3. Text that breaks off is refused even when the type was
// already readable. The full record also holds a hash of 18446744073709551615, the largest
// unsigned 64-bit number, which must not stop the type from being found.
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
    const platform::Result<std::string> type = backend_type_of(c.record);
    EXPECT_EQ(type.has_value(), !c.type.empty()) << (type ? *type : type.error().text);
    // The type is read only when there is one, so a case that wrongly fails is reported above
    // without touching a missing value.
    if (type && !c.type.empty()) {
      EXPECT_EQ(*type, c.type);
    }
  }
}

}  // namespace
}  // namespace terraform
