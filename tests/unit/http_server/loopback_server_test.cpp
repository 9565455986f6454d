// The loopback server against a raw client: what the handler sees and answers, and the limits a
// client cannot get past (size, time, connections), on a real socket of 127.0.0.1.

#include "platform/http_server/loopback_server.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_client.h"

namespace platform::http_server {
namespace {

using namespace std::chrono_literals;
using test_support::body_of;
using test_support::connect_loopback;
using test_support::exchange;
using test_support::receive_until_closed;
using test_support::send_all;
using test_support::status_of;

/// A server whose handler echoes what it saw: "METHOD PATH AUTH" (AUTH "-" when absent).
struct EchoServer {
  explicit EchoServer(Limits limits = {}) {
    auto started = start_loopback_server(
        [this](const Request& r) {
          ++handled;
          Response response;
          response.status = 299;
          response.content_type = "text/plain";
          response.body = std::string(r.method) + " " + std::string(r.path) + " " +
                          (r.authorization ? std::string(*r.authorization) : "-");
          return response;
        },
        limits);
    if (!started) ADD_FAILURE() << started.error().text;
    if (started) server = std::move(*started);
  }
  std::uint16_t port() const { return server->port(); }
  std::atomic<int> handled{0};
  std::unique_ptr<LoopbackServer> server;
};

std::string request(const std::string& method, const std::string& target,
                    const std::string& headers = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
         "\r\n";
}

TEST(LoopbackServer, HandsTheHandlerMethodPathAndAuthorizationAndSendsItsAnswer) {
  EchoServer echo;
  ASSERT_TRUE(echo.server);
  struct Case {
    std::string request;
    std::string body;
  } cases[] = {
      {request("GET", "/a/b", "Authorization: tok en\r\n"), "GET /a/b tok en"},
      {request("GET", "/a?x=1"), "GET /a -"},
      {request("DELETE", "/z", "authorization: lower\r\n"), "DELETE /z lower"},
      {request("POST", "/p", "Content-Length: 3\r\n") + "abc", "POST /p -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto answer = exchange(echo.port(), c.request);
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(status_of(answer.bytes), 299);
    EXPECT_NE(answer.bytes.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_EQ(body_of(answer.bytes), c.body);
  }
}

TEST(LoopbackServer, ServesSeveralRequestsOnOneKeptConnection) {
  EchoServer echo;
  ASSERT_TRUE(echo.server);
  platform::UniqueFd fd = connect_loopback(echo.port());
  ASSERT_TRUE(fd.valid());
  send_all(fd.get(), "GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.1\r\nHost: h\r\n\r\n");
  const auto answer = receive_until_closed(fd.get(), 500ms);
  EXPECT_NE(answer.bytes.find("GET /1 -"), std::string::npos);
  EXPECT_NE(answer.bytes.find("GET /2 -"), std::string::npos);
}

TEST(LoopbackServer, ClosesARequestOverTheSizeLimitUnanswered) {
  Limits limits;
  limits.max_request_bytes = 8 * 1024;
  EchoServer echo(limits);
  ASSERT_TRUE(echo.server);
  const std::string big(9 * 1024, 'x');
  const std::string cases[] = {
      request("GET", "/", "X-Big: " + big + "\r\n"),
      request("GET", "/" + big),
      request("POST", "/", "Content-Length: " + std::to_string(big.size()) + "\r\n") + big,
      request("GET", "/", "X-Huge: " + std::string(200 * 1024, 'y') + "\r\n"),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 40));
    const auto answer = exchange(echo.port(), c);
    EXPECT_TRUE(answer.closed);
    // libmicrohttpd may say why (a 4xx) before it closes; the handler is never asked.
    const int status = status_of(answer.bytes);
    EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << answer.bytes;
  }
  EXPECT_EQ(echo.handled, 0);
  // A request just under the limit is still served.
  const auto small =
      exchange(echo.port(), request("GET", "/", "X-Fit: " + std::string(7000, 'z') + "\r\n"));
  EXPECT_EQ(status_of(small.bytes), 299);
}

TEST(LoopbackServer, ClosesAConnectionThatTakesLongerThanTheRequestTime) {
  Limits limits;
  limits.request_time = 300ms;
  EchoServer echo(limits);
  ASSERT_TRUE(echo.server);
  // A client that trickles its request, one header line at a time, well within the server's
  // idle time but past the request time in all.
  platform::UniqueFd trickle = connect_loopback(echo.port());
  ASSERT_TRUE(trickle.valid());
  send_all(trickle.get(), "GET / HTTP/1.1\r\n");
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    send_all(trickle.get(), "X-Slow: 1\r\n");
    closed = receive_until_closed(trickle.get(), 100ms).closed;
  }
  EXPECT_TRUE(closed);
  // One that says nothing at all.
  platform::UniqueFd silent = connect_loopback(echo.port());
  EXPECT_TRUE(receive_until_closed(silent.get(), 3s).closed);
  EXPECT_EQ(echo.handled, 0);
}

TEST(LoopbackServer, CapsTheConnectionsHeldAtOnce) {
  Limits limits;
  limits.max_connections = 4;
  EchoServer echo(limits);
  ASSERT_TRUE(echo.server);
  std::vector<platform::UniqueFd> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(connect_loopback(echo.port()));
    send_all(held.back().get(), "GET / HTTP/1.1\r\n");  // started, never finished
  }
  receive_until_closed(held.front().get(), 200ms);  // lets the server take them in
  // A fifth is not taken in while the four are held: it waits for room, unanswered.
  platform::UniqueFd over = connect_loopback(echo.port());
  send_all(over.get(), request("GET", "/over"));
  EXPECT_TRUE(receive_until_closed(over.get(), 500ms).bytes.empty());
  EXPECT_EQ(echo.handled, 0);
  // Many more wait behind them and go before they are taken in.
  for (int i = 0; i < 200; ++i) {
    held.push_back(connect_loopback(echo.port()));
    send_all(held.back().get(), "GET / HTTP/1.1\r\n");
  }
  held.clear();
  // Room again once the held ones are gone.
  const auto answer = receive_until_closed(over.get(), 2s);
  EXPECT_EQ(status_of(answer.bytes), 299);
  EXPECT_EQ(body_of(answer.bytes), "GET /over -");
  // And those that went unanswered hold no room: a new request is served at once.
  EXPECT_EQ(status_of(exchange(echo.port(), request("GET", "/later"), 2s).bytes), 299);
}

TEST(LoopbackServer, ReleasesThePortWhenDestroyed) {
  std::uint16_t port = 0;
  {
    EchoServer echo;
    ASSERT_TRUE(echo.server);
    port = echo.port();
    platform::UniqueFd open_connection = connect_loopback(port);
    send_all(open_connection.get(), "GET / HTTP/1.1\r\n");
    echo.server.reset();  // with a connection still open
    EXPECT_TRUE(receive_until_closed(open_connection.get(), 1s).closed);
  }
  EXPECT_FALSE(connect_loopback(port).valid());
}

}  // namespace
}  // namespace platform::http_server
