#pragma once
// Credentials and the STS and S3 clients the tool uses, written on libcurl, libcrypto and pugixml.
// Every request: region check, parameter checks, credentials and signing, sending (with retries),
// then the answer; failures come back as Error values and never carry a secret.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aws/error.h"

namespace platform::aws {

struct Credentials {
  std::string access_key_id{};
  std::string secret_access_key{};
  std::string session_token{};  ///< empty when there is none
};

/// Where credentials come from.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual bool retrieve(Credentials* out, Error* err) = 0;
};

/// One profile of the shared credentials file. `filename` empty: AWS_SHARED_CREDENTIALS_FILE, else
/// HOME (or USERPROFILE when HOME is empty) + "/.aws/credentials". `profile` empty: AWS_PROFILE,
/// else "default". The file is read on every retrieve().
std::shared_ptr<CredentialsProvider> shared_credentials_provider(std::string filename,
                                                                 std::string profile);

/// Fixed credentials, e.g. the temporary ones of an assumed role.
std::shared_ptr<CredentialsProvider> static_credentials_provider(Credentials creds);

/// Reads its provider at first use and keeps the values until expire(); guarded by its own lock.
class CredentialsObject {
 public:
  explicit CredentialsObject(std::shared_ptr<CredentialsProvider> provider);
  bool get(Credentials* out, Error* err);
  void expire();

 private:
  std::shared_ptr<CredentialsProvider> provider_;
  std::mutex mutex_;
  std::optional<Credentials> kept_;
};

/// Time limits of every attempt of a request. Each one that runs out fails the attempt as a
/// transport failure, which is retried. Four attempts of a request that never gets an answer end
/// within about a minute.
struct Timeouts {
  std::chrono::milliseconds connect{5000};   ///< to open the connection (TCP, and TLS with it)
  std::chrono::milliseconds stall{10000};    ///< without a byte coming or going (whole seconds)
  std::chrono::milliseconds attempt{14000};  ///< for the whole exchange, however it trickles
};

struct ClientConfig {
  std::shared_ptr<CredentialsObject> credentials{};
  std::string region{};  ///< passed unchanged, also when empty
  int max_retries = 3;
  Timeouts timeouts{};
};

struct AssumeRoleInput {
  std::string role_arn{};
  std::string role_session_name{};
  int duration_seconds = 3600;
  std::optional<std::string> serial_number{};  ///< sent only when set
  std::optional<std::string> token_code{};     ///< sent only when set
};

/// The temporary credentials of an AssumeRole answer; a value is absent when the answer lacked it.
struct AssumeRoleOutput {
  std::optional<std::string> access_key_id{};
  std::optional<std::string> secret_access_key{};
  std::optional<std::string> session_token{};
};

class Connection;  // one reused HTTP connection per endpoint (defined in the transport)

class StsClient {
 public:
  explicit StsClient(ClientConfig config);
  ~StsClient();
  bool assume_role(const AssumeRoleInput& input, AssumeRoleOutput* out, Error* err);

 private:
  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

class S3Client {
 public:
  explicit S3Client(ClientConfig config);
  ~S3Client();
  /// Names of the caller's buckets that begin with `prefix`, in the order of the answers: sent
  /// with max-buckets and prefix, following ContinuationToken from page to page until an answer
  /// holds none. A server that ignores the parameters answers with all buckets, which is still
  /// correct for a caller that matches names exactly.
  bool list_buckets(const std::string& prefix, std::vector<std::string>* names, Error* err);
  /// CreateBucket; carries a LocationConstraint of the region unless it is us-east-1 or empty.
  bool create_bucket(const std::string& bucket, Error* err);
  /// GetBucketVersioning; *status is absent when the answer holds no Status.
  bool get_bucket_versioning(const std::string& bucket, std::optional<std::string>* status,
                             Error* err);
  /// PutBucketVersioning with Status "Enabled" and nothing else.
  bool put_bucket_versioning_enabled(const std::string& bucket, Error* err);

 private:
  ClientConfig config_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::aws
