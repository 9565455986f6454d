#include "aws_access/credential_endpoint.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "aws_access/container_credentials.h"
#include "aws_access/local_time.h"
#include "aws_access/renewal_timing.h"
#include "platform/http_server/loopback_server.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace aws_access {
namespace aws = platform::aws;
namespace log = platform::log;
using platform::fail;
using platform::Result;
using std::chrono::system_clock;

namespace {

/// What long-term keys are served with as their Expiration, moved on at every request: botocore
/// reads no credentials without one.
constexpr std::chrono::hours kLongTermKeysShownFor{1};

/// The variables through which an SDK would find credentials before the endpoint.
constexpr const char* kRemovedVariables[] = {"AWS_ACCESS_KEY_ID",
                                             "AWS_SECRET_ACCESS_KEY",
                                             "AWS_SESSION_TOKEN",
                                             "AWS_SECURITY_TOKEN",
                                             "AWS_PROFILE",
                                             "AWS_DEFAULT_PROFILE",
                                             "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
                                             "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE"};

/// `bytes` bytes of the kernel's generator, in lower-case hex.
Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("getrandom: " + platform::text::errno_text(errno));
    got += static_cast<std::size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : raw) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  ::explicit_bzero(raw.data(), raw.size());
  return hex;
}

/// An error text on one line, its further lines (an AWS error's status and request id) joined with
/// ", ", so that a renewal's failure is one log line between the lines of the child.
std::string on_one_line(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == '\t' || text[i + 1] == ' ')) ++i;
    if (i + 1 < text.size()) out += ", ";
  }
  return out;
}

/// The environment as it was before the endpoint changed it, put back when it closes.
class SavedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    save(name);
    ::unsetenv(name);
  }
  ~SavedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void save(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// An empty file in a directory of its own, removed with it.
class EmptyFile {
 public:
  static Result<std::unique_ptr<EmptyFile>> create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavrel-aws-XXXXXX";
    const std::string template_path = dir;  // mkdtemp fills the Xs in also when it fails
    if (::mkdtemp(dir.data()) == nullptr) {
      return fail("mkdtemp " + template_path + ": " + platform::text::errno_text(errno));
    }
    auto file = std::unique_ptr<EmptyFile>(new EmptyFile(dir));
    const int fd = ::open(file->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + file->path() + ": " + platform::text::errno_text(errno));
    ::close(fd);
    return file;
  }
  ~EmptyFile() {
    ::unlink(path().c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path() const { return dir_ + "/empty"; }

 private:
  explicit EmptyFile(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

}  // namespace

struct CredentialEndpoint::State {
  EndpointSecret secret;
  std::function<Result<aws::Credentials>()> renew;

  std::mutex mutex;  ///< guards what follows up to `stopping`
  aws::Credentials current;
  system_clock::time_point obtained;
  bool stopping = false;
  std::condition_variable wake;

  std::thread renewal;
  std::unique_ptr<platform::http_server::LoopbackServer> server;
  std::unique_ptr<EmptyFile> empty_file;
  std::optional<SavedEnvironment> environment;

  ~State() {
    server.reset();  // no request is answered from here on
    if (renewal.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
      }
      wake.notify_all();
      renewal.join();
    }
    environment.reset();
    empty_file.reset();
    ::explicit_bzero(secret.token.data(), secret.token.size());
  }

  /// What a request is answered with now.
  EndpointContent content(system_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    ServedCredentials served{current, now + kLongTermKeysShownFor};
    if (current.expiration) served.expiration = served_expiration(obtained, *current.expiration);
    return served;
  }

  void renew_until_stopped();
};

void CredentialEndpoint::State::renew_until_stopped() {
  std::unique_lock<std::mutex> lock(mutex);
  int failures = 0;
  while (!stopping) {
    if (!current.expiration) return;  // long-term keys: nothing to renew
    const system_clock::time_point end = *current.expiration;
    const auto life = end - obtained;
    system_clock::time_point due = failures == 0
                                       ? renewal_time(obtained, end)
                                       : system_clock::now() + retry_delay(life, failures);
    // A source that hands back the same credentials (a helper's cache) is not asked again at once.
    due = std::max(due, obtained + std::chrono::seconds(1));
    if (wake.wait_until(lock, due, [this] { return stopping; })) return;

    // The source is asked without the lock, so that requests are answered from memory meanwhile.
    lock.unlock();
    const system_clock::time_point asked = system_clock::now();
    Result<aws::Credentials> renewed = renew();
    lock.lock();
    if (stopping) return;
    if (renewed) {
      failures = 0;
      current = std::move(*renewed);
      obtained = asked;
      const auto new_end = current.expiration;
      // The line is written without the lock: a standard error that blocks must not hold up the
      // answers.
      lock.unlock();
      if (new_end) {
        log::info("Renewed the credentials served to Terraform; they end at %s.\n",
                  {local_time(*new_end)});
      } else {
        log::info("Renewed the credentials served to Terraform; they do not end.");
      }
      lock.lock();
      continue;
    }
    ++failures;
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(retry_delay(life, failures));
    const bool ended = system_clock::now() >= end;
    lock.unlock();
    log::warn(
        "Renewing the credentials served to Terraform failed: %v; %s Trying again "
        "in %d s.\n",
        {log::Error{on_one_line(renewed.error().text)},
         ended ? std::string("they have ended, and requests for them are refused.")
               : "the current ones are served until they end at " + local_time(end) + ".",
         static_cast<std::int64_t>(std::max<long long>(1, wait.count()))});
    lock.lock();
  }
}

CredentialEndpoint::CredentialEndpoint(std::unique_ptr<State> state) : state_(std::move(state)) {}
CredentialEndpoint::~CredentialEndpoint() = default;

int CredentialEndpoint::port() const {
  return state_->server->port();
}

Result<std::unique_ptr<CredentialEndpoint>> open_credential_endpoint(
    RenewableCredentials credentials, const std::string& region) {
  auto state = std::make_unique<CredentialEndpoint::State>();
  auto path = random_hex(16);
  if (!path) return tl::unexpected(path.error());
  auto token = random_hex(32);
  if (!token) return tl::unexpected(token.error());
  state->secret = {"/" + *path, std::move(*token)};
  state->current = std::move(credentials.current);
  state->obtained = system_clock::now();
  state->renew = std::move(credentials.renew);

  auto empty = EmptyFile::create();
  if (!empty) return tl::unexpected(empty.error());
  state->empty_file = std::move(*empty);

  CredentialEndpoint::State* served = state.get();
  auto server = platform::http_server::start_loopback_server(
      [served](const platform::http_server::Request& request) {
        const auto now = system_clock::now();
        return answer_credentials_request(request, served->secret, served->content(now), now);
      });
  if (!server) return tl::unexpected(server.error());
  state->server = std::move(*server);

  SavedEnvironment& env = state->environment.emplace();
  for (const char* name : kRemovedVariables) env.unset(name);
  env.set("AWS_CONTAINER_CREDENTIALS_FULL_URI",
          "http://127.0.0.1:" + std::to_string(state->server->port()) + state->secret.path);
  env.set("AWS_CONTAINER_AUTHORIZATION_TOKEN", state->secret.token);
  env.set("AWS_DEFAULT_REGION", region);
  env.set("AWS_REGION", region);
  env.set("AWS_SHARED_CREDENTIALS_FILE", state->empty_file->path());
  env.set("AWS_CONFIG_FILE", state->empty_file->path());
  env.set("AWS_EC2_METADATA_DISABLED", "true");

  if (state->renew && state->current.expiration) {
    state->renewal =
        platform::thread::start_without_signals([served] { served->renew_until_stopped(); });
  }
  return std::unique_ptr<CredentialEndpoint>(new CredentialEndpoint(std::move(state)));
}

}  // namespace aws_access
