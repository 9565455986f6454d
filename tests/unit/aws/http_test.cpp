// The transport against a throwaway local Python server: connection reuse, the headers that go
// out, a refused port, and one client request with a retry.

#include "platform/aws/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "local_http_server.h"
#include "platform/aws/request.h"
#include "platform/aws/retry.h"
#include "platform/aws/s3.h"
#include "platform/aws/sts.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace platform::aws {
namespace {

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_aws_env(&env_);
    ASSERT_GT(server_.port(), 0) << "the local server did not start";
  }

  /// A client configuration whose waits before retries are recorded, not slept.
  ClientConfig config(std::shared_ptr<CredentialsObject> creds, std::string region,
                      int max_retries = 3, Timeouts timeouts = {}) {
    ClientConfig c{.credentials = std::move(creds),
                   .region = std::move(region),
                   .max_retries = max_retries,
                   .timeouts = timeouts};
    c.sleep = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
    return c;
  }

  test_support::ScopedEnv env_;
  test_support::LocalHttpServer server_;
  std::vector<std::chrono::milliseconds> waits_;
};

std::string line_of(const std::string& body, const std::string& prefix) {
  const std::size_t at = body.find(prefix);
  return at == std::string::npos ? "" : body.substr(at, body.find('\n', at) - at);
}

TEST_F(Transport, OneConnectionServesEveryRequestAndOnlySignedHeadersGoOut) {
  Connection connection{Timeouts{}};
  HttpResponse first, second;
  std::string description;
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  ASSERT_TRUE(
      connection.send({"GET", server_.url("/echo/a"), {{"Host", host}}, ""}, &first, &description))
      << description;
  ASSERT_TRUE(connection.send(
      {"PUT", server_.url("/echo/b?versioning="), {{"Host", host}, {"Content-Length", "0"}}, ""},
      &second, &description))
      << description;
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(line_of(first.body, "port="), line_of(second.body, "port="));
  EXPECT_EQ(line_of(second.body, "PUT "), "PUT /echo/b?versioning=");
  EXPECT_EQ(line_of(second.body, "Content-Length:"), "Content-Length: 0");
  EXPECT_EQ(line_of(second.body, "Host:"), "Host: " + host);
  for (const char* added : {"Accept:", "Expect:", "Content-Type:", "Transfer-Encoding:"}) {
    EXPECT_EQ(line_of(second.body, added), "") << added;
  }
  EXPECT_EQ(second.header("content-length"), std::to_string(second.body.size()));

  HttpResponse third;
  ASSERT_TRUE(connection.send(
      {"POST", server_.url("/echo/c"), {{"Host", host}, {"Content-Length", "3"}}, "a=b"}, &third,
      &description))
      << description;
  EXPECT_EQ(line_of(third.body, "port="), line_of(first.body, "port="));
  EXPECT_EQ(third.body.find("Content-Length:"), third.body.rfind("Content-Length:"));
  EXPECT_EQ(line_of(third.body, "Content-Type:"), "");
  EXPECT_EQ(third.body.substr(third.body.size() - 5), "\n\na=b");
}

/// The descriptors of the process's TCP sockets (IPv4 and IPv6), found in /proc/self/fd.
std::vector<int> tcp_sockets() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) continue;
    len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) continue;
    if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM) fds.push_back(fd);
  }
  return fds;
}

TEST_F(Transport, KeptConnectionIsCloseOnExec) {
  Connection connection{Timeouts{}};
  HttpResponse answer;
  std::string description;
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  ASSERT_TRUE(
      connection.send({"GET", server_.url("/echo/a"), {{"Host", host}}, ""}, &answer, &description))
      << description;
  const std::vector<int> sockets = tcp_sockets();
  ASSERT_FALSE(sockets.empty());  // the kept-alive connection
  for (int fd : sockets) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
}

TEST_F(Transport, RefusedPortReadsAsRetriedRequestError) {
  // A bound socket that does not listen refuses connections, and keeps the port taken meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  env_.set("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:" + port);
  auto creds = std::make_shared<CredentialsObject>(
      static_credentials_provider({"AKID", "SecretNeverShown", "TokenNeverShown"}));
  S3Client s3(config(creds, "eu-west-1"));
  const AwsResult<bool> found = s3.has_bucket("");
  ::close(fd);
  ASSERT_FALSE(found);
  const std::string text = found.error().text();
  const std::string expected =
      "RequestError: send request failed\ncaused by: Get \"http://127.0.0.1:" + port +
      "/?max-buckets=1000\": ";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_GT(text.size(), expected.size());
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_EQ(text.find("Token"), std::string::npos);
  EXPECT_EQ(text.find("Signature"), std::string::npos);
  EXPECT_EQ(waits_.size(), 3u);  // four attempts
}

TEST_F(Transport, S3RetriesAfterRetryAfterAndReadsTheAnswer) {
  env_.set("AWS_ENDPOINT_URL", server_.url(""));
  auto creds = std::make_shared<CredentialsObject>(static_credentials_provider({"AKID", "s", ""}));
  S3Client s3(config(creds, "eu-west-1"));
  const AwsResult<std::optional<std::string>> status = s3.get_bucket_versioning("flaky");
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, "Enabled");
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});

  const AwsResult<> created = s3.create_bucket("missing");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "NotFound: Not Found\n\tstatus code: 404, request id: ");
}

TEST_F(Transport, EveryAttemptIsSignedAfresh) {
  env_.set("AWS_ENDPOINT_URL_S3", server_.url(""));
  long tick = 1700000000;
  auto creds = std::make_shared<CredentialsObject>(static_credentials_provider({"AKID", "s", ""}));
  ClientConfig dated = config(creds, "eu-west-1");
  dated.clock = [&] { return std::chrono::system_clock::from_time_t(tick++); };
  S3Client s3(dated);
  const AwsResult<std::optional<std::string>> status = s3.get_bucket_versioning("dated");
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, "20231114T221320Z,20231114T221321Z");
  EXPECT_EQ(waits_.size(), 1u);
}

TEST_F(Transport, AListingThatNeverEndsStopsWithinItsTime) {
  env_.set("AWS_ENDPOINT_URL_S3", server_.url(""));
  auto creds = std::make_shared<CredentialsObject>(static_credentials_provider({"AKID", "s", ""}));
  // The clock moves 25 s each time it is read, twice a page (the budget's check and the
  // signature): the listing is given up on after two minutes, long before its page cap.
  ClientConfig slow = config(creds, "eu-west-1");
  const auto start = std::chrono::system_clock::now();
  int ticks = 0;
  slow.clock = [&] { return start + std::chrono::seconds(25) * ticks++; };
  S3Client s3(slow);
  std::vector<std::string> names;
  const AwsResult<> listed = s3.list_buckets("", [&](const std::string& name) {
    names.push_back(name);
    return true;
  });
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), "PaginationError: ListBuckets did not end within 120 s");
  EXPECT_EQ(names, (std::vector<std::string>{"b0", "b1", "b2"}));
}

TEST_F(Transport, TimeLimitsOfTheConfigurationEndAnAttempt) {
  env_.set("AWS_ENDPOINT_URL_S3", server_.url(""));
  auto creds = std::make_shared<CredentialsObject>(static_credentials_provider({"AKID", "s", ""}));
  // A silent server hits the stall limit; one that trickles its body hits the attempt's limit.
  const struct {
    const char* bucket;
    Timeouts limits;
    const char* description;
  } cases[] = {
      {"stall",
       {.connect = std::chrono::seconds(1),
        .stall = std::chrono::seconds(1),
        .attempt = std::chrono::seconds(5)},
       "Operation too slow"},
      {"trickle",
       {.connect = std::chrono::seconds(1),
        .stall = std::chrono::seconds(10),
        .attempt = std::chrono::milliseconds(1500)},
       "Operation timed out after"},
  };
  for (const auto& [bucket, limits, description] : cases) {
    SCOPED_TRACE(bucket);
    waits_.clear();
    S3Client s3(config(creds, "eu-west-1", 1, limits));
    const auto start = std::chrono::steady_clock::now();
    const AwsResult<std::optional<std::string>> status = s3.get_bucket_versioning(bucket);
    ASSERT_FALSE(status);
    const Error& err = status.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(err.code, "RequestError");
    EXPECT_EQ(waits_.size(), 1u);  // retried once, as allowed
    EXPECT_NE(err.text().find(description), std::string::npos) << err.text();
  }
}

TEST_F(Transport, StsAssumeRoleAnswer) {
  env_.set("AWS_ENDPOINT_URL_STS", server_.url("/ignored"));
  auto creds = std::make_shared<CredentialsObject>(static_credentials_provider({"AKID", "s", ""}));
  StsClient sts(config(creds, ""));
  const AwsResult<AssumeRoleOutput> out =
      sts.assume_role({"arn:aws:iam::123456789012:role/ops", "123456789012-ops"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->access_key_id, "ASIA");
  EXPECT_EQ(out->secret_access_key, "temp-secret");
  EXPECT_EQ(out->session_token, "temp-token");
}

}  // namespace
}  // namespace platform::aws
