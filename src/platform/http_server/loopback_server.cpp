#include "platform/http_server/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/thread.h"

namespace platform::http_server {

using Clock = std::chrono::steady_clock;

namespace {

/// The pool libmicrohttpd reads a request into: room for a request at the limit and its answer's
/// headers. A request head larger than the pool is refused by libmicrohttpd itself.
constexpr std::size_t kConnectionMemory = 32 * 1024;

/// How often the watchdog looks for connections past their time.
constexpr std::chrono::milliseconds kWatchdogTick{100};

/// Bytes of one request seen so far.
struct RequestBytes {
  std::size_t seen = 0;
};

/// The two ends of a TCP connection, to tell one connection from a later one on the same number.
struct Ends {
  sockaddr_in local{};
  sockaddr_in peer{};
  bool operator==(const Ends& o) const {
    return local.sin_port == o.local.sin_port && peer.sin_port == o.peer.sin_port &&
           local.sin_addr.s_addr == o.local.sin_addr.s_addr &&
           peer.sin_addr.s_addr == o.peer.sin_addr.s_addr;
  }
};

bool ends_of(int fd, Ends* ends) {
  socklen_t length = sizeof ends->local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends->local), &length) != 0) return false;
  length = sizeof ends->peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends->peer), &length) == 0 &&
         ends->local.sin_family == AF_INET;
}

}  // namespace

struct LoopbackServer::State {
  Handler handler;
  Limits limits;
  MHD_Daemon* daemon = nullptr;
  std::uint16_t port = 0;
  std::string start_problem;  ///< libmicrohttpd's message while the daemon starts
  bool started = false;

  /// Each open connection, its socket and when it must have sent its next whole request. The
  /// daemon's callbacks (on its thread) and the watchdog share it under `mutex`.
  struct Tracked {
    int fd = -1;
    Ends ends;
    Clock::time_point deadline;
  };
  std::mutex mutex;
  std::unordered_map<MHD_Connection*, Tracked> connections;
  bool stopping = false;
  std::condition_variable wake;
  std::thread watchdog;

  ~State() {
    if (watchdog.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
      }
      wake.notify_all();
      watchdog.join();
    }
    if (daemon != nullptr) MHD_stop_daemon(daemon);
  }

  /// Shuts the sockets of the connections past their time down: the daemon, which still owns
  /// them, sees the peer gone and closes them itself. A socket is touched only while it is still
  /// the connection that was tracked (the same two ends), never a later one on the same number.
  void watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kWatchdogTick, [this] { return stopping; })) {
      const auto now = Clock::now();
      for (auto& [connection, tracked] : connections) {
        if (tracked.deadline > now) continue;
        Ends ends;
        if (ends_of(tracked.fd, &ends) && ends == tracked.ends) ::shutdown(tracked.fd, SHUT_RDWR);
        tracked.deadline = Clock::time_point::max();
      }
    }
  }
};

namespace {

void log_start_problem(void* cls, const char* fmt, va_list ap) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  if (state->started) return;  // the daemon's later complaints concern single connections
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  state->start_problem = buf;
  while (!state->start_problem.empty() && state->start_problem.back() == '\n') {
    state->start_problem.pop_back();
  }
}

void on_connection(void* cls, MHD_Connection* connection, void**,
                   MHD_ConnectionNotificationCode toe) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  std::lock_guard<std::mutex> lock(state->mutex);
  if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
    state->connections.erase(connection);
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  LoopbackServer::State::Tracked tracked;
  if (info == nullptr || !ends_of(info->connect_fd, &tracked.ends)) return;
  tracked.fd = info->connect_fd;
  tracked.deadline = Clock::now() + state->limits.request_time;
  state->connections[connection] = tracked;
}

void on_completed(void* cls, MHD_Connection* connection, void** req_cls,
                  MHD_RequestTerminationCode) {
  auto* state = static_cast<LoopbackServer::State*>(cls);
  delete static_cast<RequestBytes*>(*req_cls);
  *req_cls = nullptr;
  // A kept-alive connection gets the same time again for its next request.
  std::lock_guard<std::mutex> lock(state->mutex);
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
                      const char* version, const char*, std::size_t* upload_data_size,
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
    // A body is counted, never kept.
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

/// Starts the daemon with every signal blocked, so that its thread, which inherits the mask, never
/// takes one.
MHD_Daemon* start_daemon(LoopbackServer::State* state, sockaddr_in* address) {
  const auto idle_seconds = static_cast<unsigned>(std::max<long long>(
      1, std::chrono::ceil<std::chrono::seconds>(state->limits.request_time).count()));
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The daemon's own poll(2) loop: its epoll form stops taking connections in after the cap was
  // reached by peers that had already gone.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_POLL_INTERNALLY | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, on_request, state,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(address), MHD_OPTION_CONNECTION_LIMIT,
      state->limits.max_connections, MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
      on_connection, state, MHD_OPTION_NOTIFY_COMPLETED, on_completed, state,
      MHD_OPTION_EXTERNAL_LOGGER, log_start_problem, state, MHD_OPTION_END);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return daemon;
}

}  // namespace

LoopbackServer::LoopbackServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const {
  return state_->port;
}

Result<std::unique_ptr<LoopbackServer>> start_loopback_server(Handler handler, Limits limits) {
  auto state = std::make_unique<LoopbackServer::State>();
  state->handler = std::move(handler);
  state->limits = limits;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  state->daemon = start_daemon(state.get(), &address);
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
  state->watchdog = thread::start_without_signals([running] { running->watch(); });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

}  // namespace platform::http_server
