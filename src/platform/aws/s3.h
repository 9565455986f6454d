#pragma once
// The request bodies of the S3 bucket operations.

#include <string>

namespace platform::aws {

/// CreateBucketConfiguration with LocationConstraint = region; empty (no body) for us-east-1 and
/// for an empty region.
std::string create_bucket_body(const std::string& region);

/// VersioningConfiguration with Status "Enabled".
std::string enable_versioning_body();

}  // namespace platform::aws
