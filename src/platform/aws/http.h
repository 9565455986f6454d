#pragma once
// The HTTP transport on libcurl: one easy handle per client, reused for every request of the run
// so that one kept-alive connection serves them.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/aws/client_config.h"

namespace platform::aws {

/// A request exactly as it goes on the wire.
struct HttpRequest {
  std::string method;  ///< "GET", "POST" or "PUT"
  std::string url;
  /// Every header to send, Host included; libcurl adds none of its own (no Accept, no Expect, no
  /// default Content-Type).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  /// Header names lower-cased; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;

  /// The value of the header `lower_name`, empty when absent.
  std::string header(const std::string& lower_name) const;
};

/// One libcurl easy handle: certificate checks on, HTTP/1.1, the time limits of `timeouts` for
/// every exchange, the caller's User-Agent (none when empty), no signals, never verbose.
class Connection {
 public:
  explicit Connection(Timeouts timeouts, std::string user_agent = std::string());
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Sends `request` and reads the whole answer, whatever its status. False when the exchange
  /// could not be completed; *description is then libcurl's error text.
  bool send(const HttpRequest& request, HttpResponse* response, std::string* description);

 private:
  struct Handle;  ///< libcurl's easy handle and its error buffer, kept out of this header
  Timeouts timeouts_;
  std::string user_agent_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace platform::aws
