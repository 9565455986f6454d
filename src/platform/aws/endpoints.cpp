/*
 * Works out where STS, S3 and SSO portal requests go. Each target function checks the region,
 * fills in the AWS host and then lets an endpoint variable overwrite scheme and host, while path,
 * signing region and service stay. S3 places the bucket last, because the choice between host and
 * path depends on whether the endpoint was replaced. parse_endpoint_url writes its results only
 * after the whole value has passed, so a malformed variable ends in an error and not in a
 * half-changed target.
 */
#include "platform/aws/endpoints.h"

#include "platform/aws/sigv4.h"
#include "platform/env.h"
#include "platform/text.h"
#include "platform/url_userinfo.h"

namespace platform::aws {
namespace {

bool ascii_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool hex_digit(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The first non-empty one of the service's variable and AWS_ENDPOINT_URL; empty when neither.
std::string endpoint_variable(const char* service_variable, const char** used) {
  // A service variable that is set but empty counts as unset and falls through to
  // AWS_ENDPOINT_URL. *used is set only along with a value, so it may be read only when the result
  // is not empty.
  for (const char* name : {service_variable, "AWS_ENDPOINT_URL"}) {
    if (std::string value = env::get(name); !value.empty()) {
      *used = name;
      return value;
    }
  }
  return std::string();
}

/// A region goes into host names and the signing scope: letters, digits and "-" only.
AwsResult<> check_region(const std::string& region) {
  // A "." or "/" in a region would change which host is addressed. An empty region passes, so
  // callers that need one test for it themselves.
  for (char c : region) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '-') {
      return failed(Error{.code = "InvalidRegion",
                          .message = "region " + text::quote(region) +
                                     " may hold only letters, digits and hyphens"});
    }
  }
  return {};
}

std::string dns_suffix(const std::string& region) {
  return region.rfind("cn-", 0) == 0 ? "amazonaws.com.cn" : "amazonaws.com";
}

/// Applies the endpoint variable, if one is set, to `target`: whether it replaced the endpoint, or
/// the error of a malformed value.
AwsResult<bool> apply_endpoint_variable(const char* service_variable, Target* target) {
  const char* used = nullptr;
  const std::string value = endpoint_variable(service_variable, &used);
  if (value.empty()) return false;
  std::string problem;
  if (!parse_endpoint_url(value, &target->scheme, &target->host, &problem)) {
    // A user name or password is one of the reasons a value is turned down, so the message quotes
    // the value without it.
    return failed(Error{.code = "InvalidEndpointURL",
                        .message = "invalid endpoint uri",
                        .cause = std::string(used) + " " +
                                 text::quote(url::without_userinfo(value)) + ": " + problem});
  }
  return true;
}

bool is_ipv4_like(std::string_view s) {
  int groups = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = s.find('.', pos);
    const std::string_view group = s.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (group.empty()) return false;
    for (char c : group) {
      if (!ascii_digit(c)) return false;
    }
    ++groups;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return groups == 4;
}

}  // namespace

// The query and the path are joined as they stand, so both must already be encoded.
std::string Target::url(const std::string& query) const {
  std::string out = scheme + "://" + host + path;
  if (!query.empty()) out += "?" + query;
  return out;
}

bool parse_endpoint_url(std::string_view value, std::string* scheme, std::string* host,
                        std::string* problem) {
  const std::size_t colon = value.find("://");
  std::string parsed_scheme;
  if (colon != std::string_view::npos) {
    parsed_scheme = text::ascii_lower(value.substr(0, colon));
  }
  if (parsed_scheme != "http" && parsed_scheme != "https") {
    *problem = "the scheme must be http or https";
    return false;
  }
  // `colon` is a real position here: without "://" the scheme stays empty and was turned down
  // above.
  std::string_view authority = value.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));

  if (authority.find('@') != std::string_view::npos) {
    // S3 and STS requests authenticate by their signature; credentials in the URL have no use.
    *problem = "a user name or password in the URL is not supported";
    return false;
  }
  std::string_view name = authority;
  std::string_view port;
  // Brackets hold an IPv6 address, whose own colons must not be taken for the port's: "[::1]:9000"
  // gives the name "[::1]", brackets kept, and the port "9000".
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      *problem = "unclosed bracket in the host";
      return false;
    }
    name = authority.substr(0, close + 1);
    for (char c : name.substr(1, name.size() - 2)) {
      if (!hex_digit(c) && c != ':' && c != '.') {
        *problem = "invalid character in the host";
        return false;
      }
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        *problem = "invalid character after the host";
        return false;
      }
      port = rest.substr(1);
    }
  } else {
    // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" gives the name
    // "fe80" and the port ":1", which is no number.
    const std::size_t port_colon = authority.find(':');
    if (port_colon != std::string_view::npos) {
      name = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    for (char c : name) {
      if (!ascii_letter(c) && !ascii_digit(c) && c != '-' && c != '.' && c != '_') {
        *problem = "invalid character in the host";
        return false;
      }
    }
  }
  if (name.empty() || name == "[]") {
    *problem = "the host is empty";
    return false;
  }
  // An authority longer than the name had a colon after it, so "host:" is an error and not a
  // request for the default port.
  if (port.empty() && authority.size() > name.size()) {
    *problem = "the port is empty";
    return false;
  }
  long port_number = 0;
  for (char c : port) {
    // Testing the size before each digit keeps the number from overflowing: it can reach 655359 at
    // most. A value that passes the limit with its last digit, such as 70000, is caught after the
    // loop, as is 0.
    if (!ascii_digit(c) || port_number > 65535) {
      *problem = "invalid port";
      return false;
    }
    port_number = port_number * 10 + (c - '0');
  }
  if (!port.empty() && (port_number < 1 || port_number > 65535)) {
    *problem = "invalid port";
    return false;
  }

  *scheme = parsed_scheme;
  *host = text::ascii_lower(name);
  const long default_port = parsed_scheme == "https" ? 443 : 80;
  if (!port.empty() && port_number != default_port) *host += ":" + std::to_string(port_number);
  return true;
}

bool virtual_host_compatible(std::string_view bucket, bool https) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  if (!ascii_lower_or_digit(bucket.front()) || !ascii_lower_or_digit(bucket.back())) return false;
  for (char c : bucket) {
    if (!ascii_lower_or_digit(c) && c != '.' && c != '-') return false;
  }
  if (bucket.find("..") != std::string_view::npos) return false;
  if (is_ipv4_like(bucket)) return false;
  // The wildcard in S3's certificate stands for one label only, so "my.logs.s3..." would fail the
  // host name check.
  if (https && bucket.find('.') != std::string_view::npos) return false;
  return true;
}

AwsResult<Target> sts_target(const std::string& region) {
  if (AwsResult<> checked = check_region(region); !checked) return failed(checked.error());
  Target out;
  out.scheme = "https";
  out.host = region.empty() ? "sts.amazonaws.com" : "sts." + region + "." + dns_suffix(region);
  out.path = "/";
  out.signing_region = region.empty() ? "us-east-1" : region;
  out.service = "sts";
  AwsResult<bool> replaced = apply_endpoint_variable("AWS_ENDPOINT_URL_STS", &out);
  if (!replaced) return failed(replaced.error());
  return out;
}

AwsResult<Target> s3_target(const std::string& region, const std::string& bucket) {
  // Tested apart from check_region, which accepts an empty region; the host would otherwise become
  // "s3..amazonaws.com".
  if (region.empty()) {
    return failed(Error{.code = "MissingRegion", .message = "could not find region configuration"});
  }
  if (AwsResult<> checked = check_region(region); !checked) return failed(checked.error());
  Target out;
  out.scheme = "https";
  out.host = "s3." + region + "." + dns_suffix(region);
  out.path = "/";
  out.signing_region = region;
  out.service = "s3";
  AwsResult<bool> replaced = apply_endpoint_variable("AWS_ENDPOINT_URL_S3", &out);
  if (!replaced) return failed(replaced.error());
  if (bucket.empty()) return out;
  if (!*replaced && virtual_host_compatible(bucket, out.scheme == "https")) {
    out.host = bucket + "." + out.host;
  } else {
    out.path = "/" + uri_encode(bucket);
  }
  return out;
}

AwsResult<Target> sso_portal_target(const std::string& region) {
  if (region.empty()) {
    return failed(Error{.code = "MissingRegion", .message = "could not find the SSO region"});
  }
  if (AwsResult<> checked = check_region(region); !checked) return failed(checked.error());
  Target out;
  out.scheme = "https";
  out.host = "portal.sso." + region + "." + dns_suffix(region);
  out.path = "/federation/credentials";
  out.signing_region = region;
  out.service = "awsssoportal";
  AwsResult<bool> replaced = apply_endpoint_variable("AWS_ENDPOINT_URL_SSO", &out);
  if (!replaced) return failed(replaced.error());
  return out;
}

}  // namespace platform::aws
