#pragma once
// A raw TCP client of 127.0.0.1 for the tests of the tool's own servers: it sends exactly the
// bytes a test gives, so that malformed, huge and slow requests can be shown.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace test_support {

/// A connected socket to 127.0.0.1:`port`; invalid when the connection was refused.
platform::UniqueFd connect_loopback(std::uint16_t port);

/// Sends `bytes` on `fd` (as far as the peer takes them).
void send_all(int fd, const std::string& bytes);

/// What the peer sent until it closed the connection or `limit` passed; `closed` tells which.
struct Received {
  std::string bytes;
  bool closed = false;
};
Received receive_until_closed(int fd, std::chrono::milliseconds limit);

/// One request on a new connection, read until the server closes it or `limit` passes.
Received exchange(std::uint16_t port, const std::string& request,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));

/// The status code of an HTTP answer ("HTTP/1.1 200 OK..." gives 200); 0 when there is none.
int status_of(const std::string& answer);
/// The body of an HTTP answer: what follows the first blank line.
std::string body_of(const std::string& answer);

}  // namespace test_support
