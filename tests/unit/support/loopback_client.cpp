/*
 * Talks to a local port over plain blocking sockets: exchange connects, sends and receives in
 * turn, and status_of and body_of cut the answer apart. Failures are not reported as errors but
 * show as an invalid descriptor, a send that stops early or an answer that is short or empty.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

namespace test_support {

platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return platform::UniqueFd();
  }
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return, where SIGPIPE would end the whole test program.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

Received receive_until_closed(int fd, std::chrono::milliseconds limit) {
  Received out;
  // The deadline is fixed once, so a peer that sends a byte now and then cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // This also keeps a negative time away from poll, which would take it as waiting without end.
    if (left.count() <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset connection counts as closed, just like an orderly end.
    if (n <= 0) {
      out.closed = true;
      return out;
    }
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
}

Received exchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds limit) {
  platform::UniqueFd fd = connect_loopback(port);
  // A refused connection gives no bytes and closed = false, the same as a silent peer at the
  // limit.
  if (!fd.valid()) return {};
  send_all(fd.get(), request);
  return receive_until_closed(fd.get(), limit);
}

int status_of(const std::string& answer) {
  // "HTTP/1.1 200" has 12 characters with the code at offset 9, so a shorter text cannot hold a
  // full code.
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace test_support
