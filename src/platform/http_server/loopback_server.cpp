#include "platform/http_server/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/text.h"
#include "platform/thread_without_signals.h"
#include "platform/unique_fd.h"

namespace platform::http_server {

using Clock = std::chrono::steady_clock;

namespace {

/// The pool libmicrohttpd reads a request into: room for a request at the limit and its answer's
/// headers. A request head larger than the pool is refused by libmicrohttpd itself.
constexpr std::size_t kConnectionMemory = 32 * 1024;

/// The longest the loop sleeps when nothing is due, so that a missed wake-up costs little.
constexpr int kIdleWaitMs = 1000;

/// Bytes of one request seen so far.
struct RequestBytes {
  std::size_t seen = 0;
};

}  // namespace

struct LoopbackServer::State {
  Handler handler;
  Limits limits;
  MHD_Daemon* daemon = nullptr;
  UniqueFd wake;  ///< an eventfd written to stop the loop
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::uint16_t port = 0;
  std::string start_problem;  ///< libmicrohttpd's message while the daemon starts
  bool started = false;

  /// The socket of each open connection and when it must have sent its next whole request. Only
  /// the server's thread touches it (the daemon's callbacks run there, and after the thread ended,
  /// in MHD_stop_daemon on the thread that destroys the server).
  struct Tracked {
    int fd = -1;
    Clock::time_point deadline;
  };
  std::unordered_map<MHD_Connection*, Tracked> connections;

  ~State() {
    if (thread.joinable()) {
      stopping = true;
      const std::uint64_t one = 1;
      (void)!::write(wake.get(), &one, sizeof one);
      thread.join();
    }
    if (daemon != nullptr) MHD_stop_daemon(daemon);
  }

  void loop();
  void close_overdue();
  int wait_ms() const;
};

namespace {

void log_start_problem(void* cls, const char* fmt, va_list ap) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  if (state->started) return;  // the daemon's later complaints concern single connections
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  state->start_problem = buf;
  while (!state->start_problem.empty() && (state->start_problem.back() == '\n')) {
    state->start_problem.pop_back();
  }
}

void on_connection(void* cls, MHD_Connection* connection, void**,
                   MHD_ConnectionNotificationCode toe) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
    state->connections.erase(connection);
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  state->connections[connection] = {info->connect_fd, Clock::now() + state->limits.request_time};
}

void on_completed(void* cls, MHD_Connection* connection, void** req_cls,
                  MHD_RequestTerminationCode) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  delete static_cast<RequestBytes*>(*req_cls);
  *req_cls = nullptr;
  // A kept-alive connection gets the same time again for its next request.
  auto it = state->connections.find(connection);
  if (it != state->connections.end()) {
    it->second.deadline = Clock::now() + state->limits.request_time;
  }
}

MHD_Result add_header_bytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* bytes = static_cast<std::size_t*>(cls);
  *bytes += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;  // ": ", CRLF
  return MHD_YES;
}

MHD_Result answer(MHD_Connection* connection, const Response& response) {
  MHD_Response* r = MHD_create_response_from_buffer(
      response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (r == nullptr) return MHD_NO;
  MHD_Result queued = MHD_add_response_header(r, "Content-Type", response.content_type.c_str());
  if (queued == MHD_YES) {
    queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  }
  MHD_destroy_response(r);
  return queued;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, const char* upload_data, std::size_t* upload_data_size,
                      void** req_cls) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  const std::size_t limit = state->limits.max_request_bytes;
  auto* bytes = static_cast<RequestBytes*>(*req_cls);
  if (bytes == nullptr) {
    // The head has arrived: the request line and the headers count against the limit.
    std::size_t head = std::strlen(method) + std::strlen(url) + std::strlen(version) + 4;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header_bytes, &head);
    bytes = new RequestBytes{head};
    *req_cls = bytes;
    return bytes->seen > limit ? MHD_NO : MHD_YES;
  }
  if (*upload_data_size > 0) {
    (void)upload_data;  // a body is counted, never kept
    bytes->seen += *upload_data_size;
    *upload_data_size = 0;
    return bytes->seen > limit ? MHD_NO : MHD_YES;
  }
  Request request;
  request.method = method;
  request.path = url;
  if (const char* auth =
          MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION)) {
    request.authorization = auth;
  }
  Response response;
  try {
    response = state->handler(request);
  } catch (...) {
    return MHD_NO;  // closed unanswered rather than answered with something made up
  }
  return answer(connection, response);
}

}  // namespace

int LoopbackServer::State::wait_ms() const {
  auto wait = std::chrono::milliseconds(kIdleWaitMs);
  const auto now = Clock::now();
  for (const auto& [connection, tracked] : connections) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tracked.deadline - now);
    wait =
        std::min(wait, std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
  }
  MHD_UNSIGNED_LONG_LONG daemon_ms = 0;
  if (MHD_get_timeout(daemon, &daemon_ms) == MHD_YES) {
    wait = std::min<std::chrono::milliseconds>(wait, std::chrono::milliseconds(daemon_ms));
  }
  return static_cast<int>(wait.count());
}

void LoopbackServer::State::close_overdue() {
  const auto now = Clock::now();
  for (auto& [connection, tracked] : connections) {
    if (tracked.deadline > now) continue;
    // The daemon still owns the socket: shutting it down makes the daemon see the peer gone and
    // close the connection itself on its next turn.
    ::shutdown(tracked.fd, SHUT_RDWR);
    tracked.deadline = Clock::time_point::max();
  }
}

void LoopbackServer::State::loop() {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
  const int epoll_fd = info != nullptr ? info->epoll_fd : -1;
  while (!stopping) {
    pollfd fds[2] = {{epoll_fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, wait_ms()) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
    MHD_run(daemon);
    close_overdue();
  }
}

LoopbackServer::LoopbackServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const {
  return state_->port;
}

Result<std::unique_ptr<LoopbackServer>> start_loopback_server(Handler handler, Limits limits) {
  auto state = std::make_unique<LoopbackServer::State>();
  state->handler = std::move(handler);
  state->limits = limits;
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake.valid()) return fail("eventfd: " + text::errno_text(errno));

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto idle_seconds = static_cast<unsigned>(
      std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limits.request_time).count()));
  state->daemon = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, on_request, state.get(),
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT,
      limits.max_connections, MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
      on_connection, state.get(), MHD_OPTION_NOTIFY_COMPLETED, on_completed, state.get(),
      MHD_OPTION_EXTERNAL_LOGGER, log_start_problem, state.get(), MHD_OPTION_END);
  if (state->daemon == nullptr) {
    return fail("cannot listen on 127.0.0.1: " + (state->start_problem.empty()
                                                      ? std::string("the HTTP server did not start")
                                                      : state->start_problem));
  }
  state->started = true;
  const MHD_DaemonInfo* bound = MHD_get_daemon_info(state->daemon, MHD_DAEMON_INFO_BIND_PORT);
  state->port = bound != nullptr ? bound->port : 0;
  if (state->port == 0) return fail("cannot listen on 127.0.0.1: no port was bound");
  LoopbackServer::State* running = state.get();
  state->thread = start_thread_without_signals([running] { running->loop(); });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

}  // namespace platform::http_server
