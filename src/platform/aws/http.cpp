#include "platform/aws/http.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/aws/proxy.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/url_userinfo.h"

namespace platform::aws {
namespace {

/// Larger answers are refused rather than held in memory.
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  const std::size_t bytes = size * count;
  if (response->body.size() + bytes > kMaxBody) return 0;  // aborts with CURLE_WRITE_ERROR
  response->body.append(data, bytes);
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    response->headers.clear();  // a new answer begins (after an interim 1xx one)
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    response->headers[text::ascii_lower(text::trim(line.substr(0, colon)))] =
        std::string(text::trim(line.substr(colon + 1)));
  }
  return bytes;
}

/// libcurl reads 0 as "no limit", so every limit is at least 1.
long milliseconds(std::chrono::milliseconds limit) {
  return std::max(1L, static_cast<long>(limit.count()));
}

long whole_seconds(std::chrono::milliseconds limit) {
  return std::max(1L, static_cast<long>((limit.count() + 999) / 1000));
}

/// Opens every socket of libcurl's connections close-on-exec, so that no child the tool starts
/// inherits a connection to AWS.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

/// The certificates to trust: AWS_CA_BUNDLE when set; otherwise SSL_CERT_FILE and SSL_CERT_DIR,
/// as OpenSSL-based programs read them; empty ones keep libcurl's defaults. The bundle is read by
/// the tool's own reader and handed to libcurl as a blob, so that a FIFO or a device there cannot
/// hold a request; the folder must be one.
struct Certificates {
  bool loaded = false;
  std::string bundle;     ///< the certificates in PEM form, empty for libcurl's default
  std::string directory;  ///< empty for libcurl's default
  std::string error;      ///< why they could not be had, when they could not
};

Certificates load_certificates() {
  Certificates c;
  c.loaded = true;
  std::string file = env::get("AWS_CA_BUNDLE");
  if (file.empty()) {
    file = env::get("SSL_CERT_FILE");
    c.directory = env::get("SSL_CERT_DIR");
  }
  if (!file.empty()) {
    Result<std::string> read = fs::read_file(file);
    if (!read) {
      c.error = std::move(read.error().text);
      return c;
    }
    c.bundle = std::move(*read);
  }
  if (!file.empty() && c.bundle.empty()) {
    c.error = "read " + text::escape_controls(file) + ": no certificates in an empty file";
    return c;
  }
  struct stat st;
  if (!c.directory.empty() && ::stat(c.directory.c_str(), &st) != 0) {
    c.error = text::sys_error("open", c.directory, errno);
  } else if (!c.directory.empty() && !S_ISDIR(st.st_mode)) {
    c.error = text::sys_error("open", c.directory, ENOTDIR);
  }
  return c;
}

/// Whether a failed exchange never got as far as a connection to the proxy (when one is used,
/// the proxy is the only host libcurl connects to).
bool never_reached(CURL* h, CURLcode rc) {
  if (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY) {
    return true;
  }
  curl_off_t connected = 0;
  return rc == CURLE_OPERATION_TIMEDOUT &&
         curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool append(Slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list->get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list->release();
  list->reset(grown);
  return true;
}

}  // namespace

std::string HttpResponse::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

struct Connection::Handle {
  CURL* curl = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Certificates certificates;  ///< read once, at the first request

  Handle() {
    global_init();
    curl = curl_easy_init();
  }
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

Connection::Connection(Timeouts timeouts, std::string user_agent)
    : timeouts_(timeouts),
      user_agent_(std::move(user_agent)),
      handle_(std::make_unique<Handle>()) {}

Connection::~Connection() = default;

bool Connection::send(const HttpRequest& request, HttpResponse* response,
                      std::string* description) {
  *response = HttpResponse();
  if (handle_->curl == nullptr) {
    *description = curl_easy_strerror(CURLE_FAILED_INIT);
    return false;
  }
  // Options go back to their defaults for every request; live connections are kept.
  curl_easy_reset(handle_->curl);
  char* error_buffer = handle_->error_buffer;
  error_buffer[0] = '\0';

  Slist headers;
  bool has_content_type = false;
  bool ok = true;
  for (const auto& [name, value] : request.headers) {
    if (text::ascii_lower(name) == "content-type") has_content_type = true;
    ok = ok && append(&headers, name + ": " + value);
  }
  // Empty entries switch off what libcurl would add by itself.
  ok = ok && append(&headers, "Accept:") && append(&headers, "Expect:");
  if (!has_content_type) ok = ok && append(&headers, "Content-Type:");
  if (!ok) {
    *description = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return false;
  }
  const std::string proxy = proxy_for(request.url);
  if (!handle_->certificates.loaded) handle_->certificates = load_certificates();
  const Certificates& certificates = handle_->certificates;
  if (!certificates.error.empty()) {
    *description = certificates.error;
    return false;
  }

  CURL* h = handle_->curl;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(timeouts_.connect));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(timeouts_.attempt));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, whole_seconds(timeouts_.stall));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!certificates.bundle.empty()) {
    curl_blob blob{.data = const_cast<char*>(certificates.bundle.data()),
                   .len = certificates.bundle.size(),
                   .flags = CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!certificates.directory.empty())
    curl_easy_setopt(h, CURLOPT_CAPATH, certificates.directory.c_str());
  // The proxy is chosen here, not by libcurl from the environment, so that a failure can name it;
  // the empty text means a direct connection.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (!user_agent_.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, response);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, response);
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // POST and PUT send the body as it stands, with the Content-Length the caller signed.
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  // The handle must not point at this call's header list once it is freed.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (rc != CURLE_OK) {
    const std::string_view buffer = text::trim(error_buffer);
    // libcurl's text may repeat the URLs it was given, user information included, and anything
    // a server or the environment put in them.
    *description = buffer.empty() ? curl_easy_strerror(rc) : std::string(buffer);
    *description = text::escape_controls(
        url::hide_userinfo(url::hide_userinfo(*description, proxy), request.url));
    if (!proxy.empty()) {
      const std::string named = text::quote(url::without_userinfo(proxy));
      *description = never_reached(h, rc) ? "proxy " + named + ": " + *description
                                          : *description + " (through proxy " + named + ")";
    }
    return false;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response->status = static_cast<int>(status);
  return true;
}

}  // namespace platform::aws
