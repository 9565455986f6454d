#pragma once
// Where STS, S3 and SSO portal requests go and for which region they are signed.
// AWS_ENDPOINT_URL_STS, AWS_ENDPOINT_URL_S3 and AWS_ENDPOINT_URL_SSO, each falling back to
// AWS_ENDPOINT_URL, replace scheme, host and port.

#include <string>
#include <string_view>

#include "platform/aws/error.h"

namespace platform::aws {

/// One request's destination.
struct Target {
  std::string scheme;          ///< "https" or "http"
  std::string host;            ///< host, with ":port" only when it is not the scheme's default
  std::string path;            ///< as sent (encoded), at least "/"
  std::string signing_region;  ///< the region of the signature's scope
  std::string service;         ///< "sts" or "s3"

  /// "scheme://host/path", with "?query" when `query` is not empty.
  std::string url(const std::string& query) const;
};

/// https://sts.REGION.amazonaws.com/ signed for REGION, or https://sts.amazonaws.com/ signed for
/// us-east-1 when the region is empty. Fails (not retryable) on a region that is no host label or
/// an endpoint variable that is no http(s) URL.
AwsResult<Target> sts_target(const std::string& region);

/// https://s3.REGION.amazonaws.com, virtual-hosted (BUCKET.s3...) for host-compatible bucket names
/// and path-style (/BUCKET) otherwise or under an endpoint variable; `bucket` empty: "/" on the
/// bare host. An empty region fails with "MissingRegion: could not find region configuration".
AwsResult<Target> s3_target(const std::string& region, const std::string& bucket);

/// https://portal.sso.REGION.amazonaws.com/federation/credentials (AWS_ENDPOINT_URL_SSO, else
/// AWS_ENDPOINT_URL, replaces scheme, host and port), for the SSO region of a profile. Fails on an
/// empty region or one that is no host label.
AwsResult<Target> sso_portal_target(const std::string& region);

/// Whether S3 may address `bucket` as a host name: ^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$, not an
/// IPv4 address, no "..", and over https no "." at all.
bool virtual_host_compatible(std::string_view bucket, bool https);

/// Parses an endpoint variable's value "http[s]://host[:port][/...]" into scheme and host (the
/// path, if any, is not used). False with *problem describing the fault otherwise.
bool parse_endpoint_url(std::string_view value, std::string* scheme, std::string* host,
                        std::string* problem);

}  // namespace platform::aws
