#include "aws_access/state_bucket.h"

#include <optional>

#include "platform/log.h"

namespace aws_access {
namespace log = platform::log;
namespace aws = platform::aws;

namespace {

/// Turns versioning on unless it is on already; a failure to read the state is logged and
/// answered by turning it on. False, after its [ERROR] line, when turning it on failed.
bool enable_versioning(aws::S3Client& s3, const std::string& bucket) {
  aws::AwsResult<std::optional<std::string>> status = s3.get_bucket_versioning(bucket);
  if (!status) {
    log::error(log::sprintln({"Failed to enabled versioning in the remote state S3 bucket: ",
                              log::Error{status.error().text()}}));
  } else if (*status == "Enabled") {
    return true;
  }
  if (aws::AwsResult<> enabled = s3.put_bucket_versioning_enabled(bucket); !enabled) {
    log::error(log::sprint({"Failed to enable versioning on S3 bucket " + bucket + ": ",
                            log::Error{enabled.error().text()}}));
    return false;
  }
  return true;
}

}  // namespace

platform::Result<bool> ensure_state_bucket(aws::S3Client& s3, const std::string& bucket) {
  const aws::AwsResult<bool> exists = s3.has_bucket(bucket);
  if (!exists) {
    log::error(
        log::sprintln({"Failed to check if bucket exists: ", log::Error{exists.error().text()}}));
    return false;
  }
  if (*exists) {
    enable_versioning(s3, bucket);
    return true;
  }
  if (aws::AwsResult<> created = s3.create_bucket(bucket); !created) {
    // The bucket is ours already (a concurrent run made it, or a retried creation whose first
    // answer was lost): carry on as for a listed bucket.
    if (created.error().code == "BucketAlreadyOwnedByYou") {
      enable_versioning(s3, bucket);
      return true;
    }
    return platform::fail(
        log::format("[ERROR] Failed to create bucket with name %s with error: %v\n",
                    {bucket, log::Error{created.error().text()}}));
  }
  if (!enable_versioning(s3, bucket)) {
    return platform::fail("[ERROR] Versioning failed to be enabled in remote state S3 bucket.");
  }
  log::info("Versioning was enabled on bucket %s.\n", {bucket});
  return true;
}

}  // namespace aws_access
