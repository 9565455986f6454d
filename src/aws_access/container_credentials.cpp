#include "aws_access/container_credentials.h"

#include "platform/aws/iso_time.h"
#include "platform/json_write.h"

namespace aws_access {
namespace http = platform::http_server;

namespace {

http::Response failure(int status, const EndpointFailure& why) {
  http::Response response;
  response.status = status;
  response.body = "{\"code\":" + platform::json::quote(why.code) +
                  ",\"message\":" + platform::json::quote(why.message) + "}";
  return response;
}

http::Response credentials(const ServedCredentials& served) {
  const platform::aws::Credentials& c = served.creds;
  http::Response response;
  response.body = "{\"AccessKeyId\":" + platform::json::quote(c.access_key_id) +
                  ",\"SecretAccessKey\":" + platform::json::quote(c.secret_access_key);
  if (!c.session_token.empty())
    response.body += ",\"Token\":" + platform::json::quote(c.session_token);
  response.body +=
      ",\"Expiration\":" + platform::json::quote(platform::aws::format_iso8601(served.expiration)) +
      "}";
  return response;
}

}  // namespace

bool equal_in_constant_time(std::string_view given, std::string_view expected) {
  // Every byte of `expected` is looked at whatever `given` holds, so the time tells nothing of
  // how long a prefix matched.
  volatile unsigned char differ = given.size() != expected.size() ? 1 : 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    differ = differ | (g ^ static_cast<unsigned char>(expected[i]));
  }
  return differ == 0;
}

http::Response answer_credentials_request(const http::Request& request,
                                          const EndpointSecret& secret,
                                          const EndpointContent& content,
                                          std::chrono::system_clock::time_point now) {
  if (!equal_in_constant_time(request.path, secret.path)) {
    return failure(404, {"NotFound", "no such resource"});
  }
  if (!request.authorization || !equal_in_constant_time(*request.authorization, secret.token)) {
    return failure(401, {"Unauthorized", "the Authorization header is missing or wrong"});
  }
  if (request.method != "GET") {
    return failure(405, {"MethodNotAllowed", "only GET is served"});
  }
  if (const auto* why = std::get_if<EndpointFailure>(&content)) return failure(503, *why);
  const auto& served = std::get<ServedCredentials>(content);
  if (served.expiration <= now) {
    return failure(503,
                   {"CredentialsExpired", "the credentials ended at " +
                                              platform::aws::format_iso8601(served.expiration) +
                                              " and could not be renewed"});
  }
  return credentials(served);
}

}  // namespace aws_access
