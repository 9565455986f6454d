#pragma once
// AWS access for one run: credentials from a shared-credentials profile, optionally a role assumed
// through STS, exported to the process environment for the child processes, and the S3 client.

#include <any>
#include <memory>
#include <string>

#include "platform/aws/s3.h"
#include "platform/aws/sts.h"

namespace aws_helper {

/// What the client handle refers to.
struct AWSClient {
  std::shared_ptr<platform::aws::StsClient> stsconn;  ///< only while the role is being assumed
  std::shared_ptr<platform::aws::S3Client> S3conn;
  std::string region;  ///< never filled
};

/// The client handle: a std::any holding a std::shared_ptr<AWSClient>.
using ClientHandle = std::any;

/// Returns the AWSClient a handle refers to, or nullptr when it holds none.
AWSClient* client_of(const ClientHandle& handle);

struct Config {
  std::string Region;
  std::string Profile;
  std::string Role;
  std::string Account_id;
  bool Use_mfa = false;
  bool Use_sts = false;
  std::string Mfa_device_id;
  std::string Mfa_token;

  /// Clears the AWS variables, obtains credentials (assuming the role when Use_sts is on), exports
  /// them to the process environment and returns the client handle. Ends the run on failure.
  ClientHandle Connect() const;

 private:
  ClientHandle assumeConnect(const platform::aws::AssumeRoleOutput& sts) const;
};

}  // namespace aws_helper
