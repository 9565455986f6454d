#pragma once
// The S3 bucket that keeps an environment's Terraform state, made on first use and kept versioned.

#include <string>

#include "platform/aws/s3.h"
#include "platform/result.h"

namespace aws_access {

/// Makes sure `bucket` exists with versioning on: true when it does. False, after its [ERROR]
/// line, when the bucket list could not be read and the caller may try again; a failure to create
/// the bucket or to turn its versioning on comes back as the line that ends the run.
platform::Result<bool> ensure_state_bucket(platform::aws::S3Client& s3, const std::string& bucket);

}  // namespace aws_access
