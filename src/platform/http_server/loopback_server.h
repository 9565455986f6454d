#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for answers computed in memory, on libmicrohttpd: one
// thread of its own, an ephemeral port, a cap on connections held at once, on the size of a
// request and on the time a request may take. Knows nothing of what it serves.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::http_server {

/// What the handler sees of one request.
struct Request {
  std::string_view method;
  std::string_view path;                          ///< without the query
  std::optional<std::string_view> authorization;  ///< the Authorization header, when sent
};

/// What the handler answers.
struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

/// Called on the server's thread, one request at a time; must not block.
using Handler = std::function<Response(const Request&)>;

struct Limits {
  /// Connections held at once; a further one is closed as soon as it is accepted.
  unsigned max_connections = 32;
  /// The request line, the headers and the body together; a larger request is closed unanswered.
  std::size_t max_request_bytes = 8 * 1024;
  /// How long a connection may take from its start, or from its last answer, to send a whole
  /// request; then it is closed.
  std::chrono::milliseconds request_time{std::chrono::seconds(5)};
};

/// A running server. Stops (its thread ended, every connection closed, the port released) when
/// destroyed.
class LoopbackServer {
 public:
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /// The port it listens on, on 127.0.0.1.
  std::uint16_t port() const;

  struct State;  ///< the daemon, its thread and the connections it tracks

 private:
  friend Result<std::unique_ptr<LoopbackServer>> start_loopback_server(Handler, Limits);
  explicit LoopbackServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Listens on an ephemeral port of 127.0.0.1 and serves `handler` on a thread of its own that
/// takes no signals. Fails with the reason when the port cannot be opened.
Result<std::unique_ptr<LoopbackServer>> start_loopback_server(Handler handler, Limits limits = {});

}  // namespace platform::http_server
