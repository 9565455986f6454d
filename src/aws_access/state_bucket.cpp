#include "aws_access/state_bucket.h"

#include <optional>

#include "platform/log.h"

namespace aws_access {
namespace log = platform::log;

namespace {

/// Turns versioning on unless it is on already; a failure to read the state is logged and
/// answered by turning it on.
bool enable_versioning(platform::aws::S3Client& s3, const std::string& bucket) {
  platform::aws::Error err;
  std::optional<std::string> status;
  if (!s3.get_bucket_versioning(bucket, &status, &err)) {
    log::error(log::sprintln(
        {"Failed to enabled versioning in the remote state S3 bucket: ", log::Error{err.text()}}));
    status.reset();
  }
  if (status && *status == "Enabled") return true;
  if (!s3.put_bucket_versioning_enabled(bucket, &err)) {
    log::error(log::sprint(
        {"Failed to enable versioning on S3 bucket " + bucket + ": ", log::Error{err.text()}}));
    return false;
  }
  return true;
}

}  // namespace

bool ensure_state_bucket(platform::aws::S3Client& s3, const std::string& bucket) {
  platform::aws::Error err;
  bool exists = false;
  if (!s3.has_bucket(bucket, &exists, &err)) {
    log::error(log::sprintln({"Failed to check if bucket exists: ", log::Error{err.text()}}));
    return false;
  }
  if (exists) {
    enable_versioning(s3, bucket);
    return true;
  }
  if (!s3.create_bucket(bucket, &err)) {
    // The bucket is ours already (a concurrent run made it, or a retried creation whose first
    // answer was lost): carry on as for a listed bucket.
    if (err.code == "BucketAlreadyOwnedByYou") {
      enable_versioning(s3, bucket);
      return true;
    }
    log::fatal("Failed to create bucket with name %s with error: %v\n",
               {bucket, log::Error{err.text()}});
  }
  if (!enable_versioning(s3, bucket)) {
    log::fatal("Versioning failed to be enabled in remote state S3 bucket.");
  }
  log::info("Versioning was enabled on bucket %s.\n", {bucket});
  return true;
}

}  // namespace aws_access
