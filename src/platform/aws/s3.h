#pragma once
// The S3 bucket operations the tool needs, and their request bodies.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/aws/client_config.h"
#include "platform/aws/error.h"

namespace platform::aws {

class Connection;  // the transport, http.h

/// ListBuckets, CreateBucket, GetBucketVersioning and PutBucketVersioning on one reused
/// connection, with the configuration's retries.
class S3Client {
 public:
  explicit S3Client(ClientConfig config);
  ~S3Client();
  /// Calls `each` with the names of the caller's buckets that begin with `prefix`, in the order of
  /// the answers, page by page as they arrive (no page is kept), and stops early once `each`
  /// returns false: sent with max-buckets and prefix, following ContinuationToken from page to
  /// page until an answer holds none. A server that ignores the parameters answers with all
  /// buckets, which is still correct for a caller that matches names exactly. A listing that does
  /// not end within 1000 pages, 512 MiB of answers or two minutes fails with a PaginationError.
  AwsResult<> list_buckets(const std::string& prefix,
                           const std::function<bool(const std::string& name)>& each);
  /// Whether the caller owns `bucket`, by list_buckets with the name as the prefix.
  AwsResult<bool> has_bucket(const std::string& bucket);
  /// CreateBucket; carries a LocationConstraint of the region unless it is us-east-1 or empty.
  AwsResult<> create_bucket(const std::string& bucket);
  /// GetBucketVersioning: its Status, absent when the answer holds none.
  AwsResult<std::optional<std::string>> get_bucket_versioning(const std::string& bucket);
  /// PutBucketVersioning with Status "Enabled" and nothing else.
  AwsResult<> put_bucket_versioning_enabled(const std::string& bucket);

 private:
  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

/// CreateBucketConfiguration with LocationConstraint = region; empty (no body) for us-east-1 and
/// for an empty region.
std::string create_bucket_body(const std::string& region);

/// VersioningConfiguration with Status "Enabled".
std::string enable_versioning_body();

}  // namespace platform::aws
