#pragma once
// The local HTTP server the transport tests talk to: tests/data/aws/local_http_server.py run
// with Debian's interpreter, listening on a free port of 127.0.0.1.

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace test_support {

/// Starts the server; it stops when its standard input closes, which the destructor does.
/// port() is 0 when it did not start.
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  /// http://127.0.0.1:PORT followed by `path`.
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  platform::UniqueFd stdin_;
  int port_ = 0;
};

}  // namespace test_support
