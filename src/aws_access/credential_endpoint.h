#pragma once
// The per-run credential endpoint: the run's credentials served to its Terraform children on
// 127.0.0.1 in the container credentials protocol, under a random path and token, and renewed in
// the background from their source before they end. While it is open the children's environment
// names the endpoint and nothing else the AWS SDKs would read first.

#include <functional>
#include <memory>
#include <string>

#include "platform/aws/credentials.h"
#include "platform/result.h"

namespace aws_access {

/// The credentials the run serves and how to get them again.
struct RenewableCredentials {
  platform::aws::Credentials current;  ///< with their expiration when they are temporary
  /// Gets the credentials again from their source without asking the operator anything, the
  /// failure's text free of secrets. Empty when they cannot be renewed: long-term keys, or a role
  /// that only a new MFA code could assume again.
  std::function<platform::Result<platform::aws::Credentials>()> renew;
};

/// An open endpoint. Closing it (destroying it, once the last child has ended) stops serving and
/// renewing, releases the port, removes the empty file and gives back the environment as it was.
class CredentialEndpoint {
 public:
  ~CredentialEndpoint();
  CredentialEndpoint(const CredentialEndpoint&) = delete;
  CredentialEndpoint& operator=(const CredentialEndpoint&) = delete;

  /// The port it listens on, on 127.0.0.1.
  int port() const;

  struct State;  ///< the server, the served credentials, the renewal thread, the environment

 private:
  friend platform::Result<std::unique_ptr<CredentialEndpoint>> open_credential_endpoint(
      RenewableCredentials, const std::string&);
  explicit CredentialEndpoint(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Serves `credentials` on an ephemeral port of 127.0.0.1 and starts their renewal, then sets the
/// environment every later child inherits: AWS_CONTAINER_CREDENTIALS_FULL_URI and
/// AWS_CONTAINER_AUTHORIZATION_TOKEN, AWS_DEFAULT_REGION and AWS_REGION set to `region`,
/// AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE naming one empty file, and
/// AWS_EC2_METADATA_DISABLED=true; the variables that SDKs read before the endpoint (keys,
/// profiles, the relative URI and the token file) removed. Fails, with nothing changed, when the
/// port or the empty file cannot be had.
platform::Result<std::unique_ptr<CredentialEndpoint>> open_credential_endpoint(
    RenewableCredentials credentials, const std::string& region);

}  // namespace aws_access
