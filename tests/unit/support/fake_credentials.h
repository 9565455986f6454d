#pragma once
// A credentials provider for tests that counts how often the AWS layer asks it.

#include <string>

#include "platform/aws/credentials.h"

namespace test_support {

/// Hands out key "AKID<n>" with secret "s" on its n-th read, or fails with code "Broken" while
/// `fail` is set; `reads` counts every call.
class CountingProvider : public platform::aws::CredentialsProvider {
 public:
  bool retrieve(platform::aws::Credentials* out, platform::aws::Error* err) override {
    ++reads;
    if (fail) {
      *err = platform::aws::Error{.code = "Broken", .message = "no"};
      return false;
    }
    *out = platform::aws::Credentials{"AKID" + std::to_string(reads), "s", ""};
    return true;
  }

  int reads = 0;
  bool fail = false;
};

}  // namespace test_support
