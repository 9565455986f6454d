#pragma once
// The AWS layer's tests: the variables the layer reads, cleared.

#include "scoped_env.h"
#include "temp_dir.h"

namespace platform::aws::testing {

/// Every variable the AWS layer reads, removed for the test's duration.
inline void clear_aws_env(test_support::ScopedEnv* env) {
  for (const char* name :
       {"AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_STS",
        "AWS_ENDPOINT_URL_S3", "USERPROFILE", "http_proxy", "https_proxy", "HTTP_PROXY",
        "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env->unset(name);
  }
}

}  // namespace platform::aws::testing
