/*
 * Sends the S3 bucket operations over the one connection the client holds. Each operation resolves
 * a target for the configured region, fills a ServiceRequest and passes both to send_s3, which
 * adds the retry policy and the reading of S3's error answers. Listing and the versioning query
 * then parse the answer's XML, while the two PUT operations need only the success status. Listing
 * runs page by page under limits on pages, bytes and time, and the ownership check is built on it
 * by stopping at the exact name.
 */
#include "platform/aws/s3.h"

#include <chrono>

#include "platform/aws/digest.h"
#include "platform/aws/endpoints.h"
#include "platform/aws/http.h"
#include "platform/aws/params.h"
#include "platform/aws/request.h"
#include "platform/aws/xml.h"

namespace platform::aws {
namespace {

constexpr const char* kS3Namespace = "http://s3.amazonaws.com/doc/2006-03-01/";

/// Buckets asked for per ListBuckets page (S3 accepts 1 to 10,000).
constexpr int kListPageSize = 1000;
/// A server that keeps handing out new continuation tokens is given up on after this many pages
/// (a million buckets, S3's largest quota, fit in them),
constexpr int kMaxListPages = 1000;
/// after this many bytes of answers (those million buckets take about 150 MiB), whatever size of
/// page it answers with,
constexpr std::size_t kMaxListBytes = std::size_t{512} * 1024 * 1024;
/// or after this long, however slowly it answers (one page that is retried to the end takes about
/// a minute).
constexpr std::chrono::seconds kMaxListTime{120};

/// The time since it was made: on the configuration's clock when a test gives one, else on the
/// steady clock, which a change of the system time does not move.
class Stopwatch {
 public:
  // Keeps a reference to the clock, so the clock must outlive the stopwatch; list_buckets passes
  // the one in its own config_. Without a clock, started_ is only a placeholder, because elapsed()
  // then reads steady_started_.
  explicit Stopwatch(const Clock& clock)
      : clock_(clock), started_(clock ? clock() : std::chrono::system_clock::time_point{}) {}
  std::chrono::nanoseconds elapsed() const {
    if (clock_) return clock_() - started_;
    return std::chrono::steady_clock::now() - steady_started_;
  }

 private:
  const Clock& clock_;
  std::chrono::system_clock::time_point started_;
  std::chrono::steady_clock::time_point steady_started_ = std::chrono::steady_clock::now();
};

/// Region check, then the one parameter check of the bucket operations.
bool bucket_target(const std::string& region, const std::string& operation,
                   const std::string& bucket, Target* target, Error* err) {
  // The region goes first, so when region and bucket name are both bad the region's error is the
  // one reported. *target is already filled when the name check fails; callers may use it only
  // after true.
  AwsResult<Target> resolved = s3_target(region, bucket);
  if (!resolved) {
    *err = std::move(resolved.error());
    return false;
  }
  *target = std::move(*resolved);
  ParamChecks checks(operation + "Input");
  checks.min_length("Bucket", bucket, 1);
  AwsResult<> checked = checks.outcome();
  if (!checked) *err = std::move(checked.error());
  return checked.has_value();
}

// For an answer whose status meant success but whose XML could not be read. It is made after the
// retry loop has ended, so such an answer is not asked for again; the parser's description becomes
// the cause.
Error unparseable_answer(const HttpResponse& answer, const std::string& description) {
  return Error{.code = "SerializationError",
               .message = "failed to decode REST XML response",
               .status = answer.status,
               .request_id = s3_request_id(answer),
               .cause = description};
}

}  // namespace

std::string create_bucket_body(const std::string& region) {
  // S3 treats us-east-1 as the default location and does not accept it as a LocationConstraint, so
  // the body must be left out there. For "eu-west-1" the body holds
  // <LocationConstraint>eu-west-1</LocationConstraint>.
  if (region.empty() || region == "us-east-1") return std::string();
  return std::string("<CreateBucketConfiguration xmlns=\"") + kS3Namespace +
         "\"><LocationConstraint>" + region + "</LocationConstraint></CreateBucketConfiguration>";
}

std::string enable_versioning_body() {
  return std::string("<VersioningConfiguration xmlns=\"") + kS3Namespace +
         "\"><Status>Enabled</Status></VersioningConfiguration>";
}

namespace {

/// Sends an S3 request with the retry policy, reading error answers the way S3 writes them.
bool send_s3(Connection& connection, const ClientConfig& config, const Target& target,
             const ServiceRequest& request, HttpResponse* answer, Error* err) {
  auto answer_error = [&](const HttpResponse& a) { return s3_answer_error(a, config.region); };
  return send_with_retries(connection, config, target, request, answer_error, answer, err);
}

}  // namespace

// config_ is declared before connection_ and so is initialised first; the connection must read
// config_, since the parameter has been moved from by then.
S3Client::S3Client(ClientConfig config)
    : config_(std::move(config)),
      connection_(std::make_unique<Connection>(config_.timeouts, config_.user_agent)) {}

// Defined here because the header only forward-declares Connection, and unique_ptr needs the
// complete type to delete it.
S3Client::~S3Client() = default;

AwsResult<bool> S3Client::has_bucket(const std::string& bucket) {
  bool found = false;
  // The prefix also matches longer names: asking for "logs" may bring "logs-old" too, so only
  // equality counts. Returning false at the match ends the listing and keeps a later name from
  // overwriting found.
  AwsResult<> listed = list_buckets(bucket, [&](const std::string& name) {
    found = name == bucket;
    return !found;
  });
  if (!listed) return failed(std::move(listed.error()));
  return found;
}

AwsResult<> S3Client::list_buckets(const std::string& prefix,
                                   const std::function<bool(const std::string& name)>& each) {
  AwsResult<Target> resolved = s3_target(config_.region, "");
  if (!resolved) return failed(std::move(resolved.error()));
  const Target& target = *resolved;
  Error err;
  std::optional<std::string> token;
  const Stopwatch listing(config_.clock);
  std::size_t bytes = 0;
  for (int page_number = 1;; ++page_number) {
    // The limits are tested before a request, not during one, so the answer that crosses a limit
    // still has its names delivered. With 1000 pages allowed, the failure comes at page_number
    // 1001. The time limit skips the first page, so at least one request is made, and it includes
    // the time spent in `each`.
    std::string over;
    if (page_number > kMaxListPages) {
      over = std::to_string(kMaxListPages) + " pages";
    } else if (bytes > kMaxListBytes) {
      over = std::to_string(kMaxListBytes >> 20) + " MiB of answers";
    } else if (page_number > 1 && listing.elapsed() > kMaxListTime) {
      over = std::to_string(kMaxListTime.count()) + " s";
    }
    if (!over.empty()) {
      return failed(
          Error{.code = "PaginationError", .message = "ListBuckets did not end within " + over});
    }
    ServiceRequest request{.method = "GET",
                           .query = {{"max-buckets", std::to_string(kListPageSize)}}};
    if (!prefix.empty()) request.query.emplace_back("prefix", prefix);
    if (token) request.query.emplace_back("continuation-token", *token);
    HttpResponse answer;
    if (!send_s3(*connection_, config_, target, request, &answer, &err)) {
      return failed(std::move(err));
    }
    // Counts the body of the successful answer only; answers of failed attempts stay inside the
    // retry loop.
    bytes += answer.body.size();
    ListBucketsPage page;
    std::string description;
    // The whole page is parsed before its first name is handed out, so an unreadable page delivers
    // none of its names. Names from earlier pages have been delivered already, and a caller must
    // expect an error after them.
    if (!parse_list_buckets_answer(answer.body, &page, &description)) {
      return failed(unparseable_answer(answer, description));
    }
    for (const std::string& name : page.names) {
      if (!each(name)) return {};
    }
    // The missing token marks the end, not an empty page: a page without names but with a token is
    // followed further.
    if (!page.continuation_token) return {};
    // On the first page token is empty and cannot equal a present one. This catches a token
    // repeated at once; a cycle such as A, B, A runs on until one of the limits above stops it.
    if (page.continuation_token == token) {
      return failed(Error{.code = "PaginationError",
                          .message = "ListBuckets answered with the continuation token it was sent",
                          .status = answer.status,
                          .request_id = s3_request_id(answer)});
    }
    token = std::move(page.continuation_token);
  }
}

AwsResult<> S3Client::create_bucket(const std::string& bucket) {
  Target target;
  Error err;
  if (!bucket_target(config_.region, "CreateBucket", bucket, &target, &err)) {
    return failed(std::move(err));
  }
  ServiceRequest request{.method = "PUT", .body = create_bucket_body(config_.region)};
  HttpResponse answer;
  if (!send_s3(*connection_, config_, target, request, &answer, &err))
    return failed(std::move(err));
  return {};
}

// An error means the question failed, while a success holding no value means the answer had no
// Status, as S3 answers for a bucket whose versioning was never set. Callers need to keep the two
// apart.
AwsResult<std::optional<std::string>> S3Client::get_bucket_versioning(const std::string& bucket) {
  Target target;
  Error err;
  if (!bucket_target(config_.region, "GetBucketVersioning", bucket, &target, &err)) {
    return failed(std::move(err));
  }
  // The empty value is sent as "versioning=". The parameter selects the versioning subresource;
  // without it the same GET would list the bucket's objects.
  ServiceRequest request{.method = "GET", .query = {{"versioning", ""}}};
  HttpResponse answer;
  if (!send_s3(*connection_, config_, target, request, &answer, &err))
    return failed(std::move(err));
  std::optional<std::string> status;
  std::string description;
  if (!parse_versioning_answer(answer.body, &status, &description)) {
    return failed(unparseable_answer(answer, description));
  }
  return status;
}

AwsResult<> S3Client::put_bucket_versioning_enabled(const std::string& bucket) {
  Target target;
  Error err;
  if (!bucket_target(config_.region, "PutBucketVersioning", bucket, &target, &err)) {
    return failed(std::move(err));
  }
  // Without the versioning parameter, this PUT on the bucket would be a CreateBucket request.
  ServiceRequest request{.method = "PUT", .query = {{"versioning", ""}}};
  request.body = enable_versioning_body();
  // The digest covers the exact bytes sent, so the body must be final before this line; S3 refuses
  // a body that does not match its Content-MD5.
  request.headers = {{"Content-MD5", md5_base64(request.body)}};
  HttpResponse answer;
  if (!send_s3(*connection_, config_, target, request, &answer, &err))
    return failed(std::move(err));
  return {};
}

}  // namespace platform::aws
