#pragma once
// The S3 bucket that keeps an environment's Terraform state, made on first use and kept versioned.

#include <string>

#include "platform/aws/s3.h"

namespace aws_access {

/// Makes sure `bucket` exists with versioning on. False: the bucket list could not be read and the
/// caller may try again; every other failure ends the run.
bool ensure_state_bucket(platform::aws::S3Client& s3, const std::string& bucket);

}  // namespace aws_access
