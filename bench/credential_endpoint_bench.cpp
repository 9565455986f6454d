// The per-run credential endpoint under load, and the relay beside it: clients on kept-alive
// connections ask the endpoint for the credentials in a loop (1, 8 and 32 at once, for a few
// seconds each) and the answer times are printed as p50/p99 with the rate; then run_command relays
// a child's output (BYTES of 80-byte lines, to /dev/null) without the endpoint, with it open and
// idle, and with it open under 8 clients' load, best of ROUNDS each.
//
//   credential_endpoint_bench [BYTES [ROUNDS]]   (default 256 MiB, 3 rounds)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aws_access/credential_endpoint.h"
#include "command_runner/run_command.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
  int port = 0;
  std::string request;  ///< the whole GET, kept-alive
};

Target target_from_environment() {
  const std::string uri = std::getenv("AWS_CONTAINER_CREDENTIALS_FULL_URI");
  const std::string token = std::getenv("AWS_CONTAINER_AUTHORIZATION_TOKEN");
  const std::size_t host = uri.find("127.0.0.1:") + 10;
  const std::size_t path = uri.find('/', host);
  Target t;
  t.port = std::atoi(uri.substr(host, path - host).c_str());
  t.request = "GET " + uri.substr(path) +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token + "\r\n\r\n";
  return t;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// One answer read whole (its headers and Content-Length bytes of body); false when the
/// connection ended first.
bool read_answer(int fd, std::string* buffer) {
  buffer->clear();
  char chunk[4096];
  for (;;) {
    const std::size_t end = buffer->find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::size_t length_at = buffer->find("Content-Length: ");
      const std::size_t length = length_at == std::string::npos
                                     ? 0
                                     : std::strtoul(buffer->c_str() + length_at + 16, nullptr, 10);
      if (buffer->size() >= end + 4 + length) return buffer->compare(0, 12, "HTTP/1.1 200") == 0;
    }
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<std::size_t>(n));
  }
}

/// `clients` threads asking until `stop`; every answer's time in microseconds.
struct Load {
  std::vector<std::vector<double>> times;
  std::atomic<bool> stop{false};
  std::atomic<long> failed{0};
  std::vector<std::thread> threads;

  Load(const Target& target, int clients) : times(static_cast<std::size_t>(clients)) {
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([this, &target, i] {
        int fd = connect_to(target.port);
        std::string buffer;
        while (!stop) {
          const auto start = Clock::now();
          if (fd < 0 ||
              ::send(fd, target.request.data(), target.request.size(), MSG_NOSIGNAL) < 0 ||
              !read_answer(fd, &buffer)) {
            ++failed;
            if (fd >= 0) ::close(fd);
            fd =
                connect_to(target.port);  // the endpoint closes a connection after its request time
            continue;
          }
          times[static_cast<std::size_t>(i)].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        if (fd >= 0) ::close(fd);
      });
    }
  }
  ~Load() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

void answer_times(const Target& target, int clients, std::chrono::seconds length) {
  std::vector<double> all;
  long failed = 0;
  {
    Load load(target, clients);
    std::this_thread::sleep_for(length);
    load.stop = true;
    for (auto& t : load.threads) t.join();
    load.threads.clear();
    for (auto& v : load.times) all.insert(all.end(), v.begin(), v.end());
    failed = load.failed;
  }
  std::sort(all.begin(), all.end());
  auto at = [&](double q) {
    return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))];
  };
  std::fprintf(
      stderr,
      "endpoint  %2d clients  %8.0f answers/s  p50 %7.1f us  p99 %7.1f us  (%ld reconnects)\n",
      clients, static_cast<double>(all.size()) / static_cast<double>(length.count()), at(0.5),
      at(0.99), failed);
}

/// The best of `rounds` relays of `bytes` of 80-byte lines, in MiB/s.
double relay_rate(unsigned long long bytes, int rounds) {
  const std::string script =
      "yes 0123456789012345678901234567890123456789012345678901234567890123456789012345678 | head "
      "-c " +
      std::to_string(bytes);
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    command_runner::run_command("/bin/sh", {"-c", script});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(bytes) / (1 << 20) / seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long long bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256ULL << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // The relayed output goes to /dev/null; the figures (and the tool's log lines) to stderr.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null_fd, STDOUT_FILENO);

  const double without = relay_rate(bytes, rounds);

  platform::aws::Credentials creds{"ASIABENCHMARK0000000", "bench-secret", "bench-token",
                                   std::chrono::system_clock::now() + std::chrono::hours(1)};
  auto endpoint = aws_access::open_credential_endpoint({creds, {}}, "eu-west-1");
  if (!endpoint) {
    std::fprintf(stderr, "the endpoint did not open: %s\n", endpoint.error().text.c_str());
    return 1;
  }
  const Target target = target_from_environment();
  for (int clients : {1, 8, 32}) answer_times(target, clients, std::chrono::seconds(3));

  const double idle = relay_rate(bytes, rounds);
  double loaded = 0;
  {
    Load load(target, 8);
    loaded = relay_rate(bytes, rounds);
  }
  std::fprintf(
      stderr,
      "relay     %.0f MiB/s without the endpoint, %.0f MiB/s with it open, %.0f MiB/s with it "
      "open under 8 clients\n",
      without, idle, loaded);
  return 0;
}
