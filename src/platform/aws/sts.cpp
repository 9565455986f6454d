// The STS client: AssumeRole, GetSessionToken and GetCallerIdentity over the query protocol, with
// its signing and retries, and the expiration time of a session.

#include "platform/aws/sts.h"

#include <map>

#include "platform/aws/endpoints.h"
#include "platform/aws/http.h"
#include "platform/aws/iso_time.h"
#include "platform/aws/params.h"
#include "platform/aws/request.h"
#include "platform/aws/sigv4.h"
#include "platform/aws/xml.h"

namespace platform::aws {
namespace {

/// False with the MissingCredentials error when a successful answer of `operation` lacks the
/// values named in `missing`: its callers get plain values, checked here once.
bool answer_has_all(const std::string& missing, const char* operation, Error* err) {
  // An empty list is the parsers' sign that nothing is lacking. With "SecretAccessKey,
  // SessionToken" for AssumeRole the message reads "the AssumeRole answer lacks SecretAccessKey,
  // SessionToken".
  if (missing.empty()) return true;
  *err = Error{.code = kMissingCredentials,
               .message = std::string("the ") + operation + " answer lacks " + missing};
  return false;
}

}  // namespace

AwsResult<> check_assume_role_input(const AssumeRoleInput& input) {
  ParamChecks checks("AssumeRoleInput");
  checks.min_value("DurationSeconds", input.duration_seconds, 900);
  checks.min_length("RoleArn", input.role_arn, 20);
  checks.min_length("RoleSessionName", input.role_session_name, 2);
  // An unset optional is skipped here and left out of the form, whereas one set to an empty string
  // is checked like any other value and falls short of the minimum.
  if (input.serial_number) checks.min_length("SerialNumber", *input.serial_number, 9);
  if (input.token_code) checks.min_length("TokenCode", *input.token_code, 6);
  if (input.external_id) checks.min_length("ExternalId", *input.external_id, 2);
  return checks.outcome();
}

std::string form_encode(std::string_view s) {
  std::string out;
  std::size_t start = 0;
  // Blanks are cut out before uri_encode sees the text, so they become "+" and not a percent
  // escape. For "a b" the blank is at 1, which appends "a" and "+", and the rest from 2 appends
  // "b": "a+b". After a trailing blank, start equals the size and the last substr is empty.
  for (std::size_t blank; (blank = s.find(' ', start)) != std::string_view::npos;
       start = blank + 1) {
    out += uri_encode(s.substr(start, blank - start));
    out += '+';
  }
  out += uri_encode(s.substr(start));
  return out;
}

std::string assume_role_form(const AssumeRoleInput& input) {
  // The map keeps its keys sorted, so an optional field added below still lands in its place by
  // name: ExternalId goes between DurationSeconds and RoleArn.
  std::map<std::string, std::string> fields = {
      {"Action", "AssumeRole"},    {"DurationSeconds", std::to_string(input.duration_seconds)},
      {"RoleArn", input.role_arn}, {"RoleSessionName", input.role_session_name},
      {"Version", "2011-06-15"},
  };
  if (input.serial_number) fields["SerialNumber"] = *input.serial_number;
  if (input.token_code) fields["TokenCode"] = *input.token_code;
  if (input.external_id) fields["ExternalId"] = *input.external_id;
  return form_body(fields);
}

std::string form_body(const std::map<std::string, std::string>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // The separator goes before each pair but the first. The test holds even for an empty name and
    // value, since every pair adds at least "=".
    if (!body.empty()) body += '&';
    body += form_encode(name) + "=" + form_encode(value);
  }
  return body;
}

// The connection is built from config_, because the parameter has been moved from by then. This
// relies on config_ being declared before connection_ in the class.
StsClient::StsClient(ClientConfig config)
    : config_(std::move(config)),
      connection_(std::make_unique<Connection>(config_.timeouts, config_.user_agent)) {}

// Defined here, where http.h makes Connection a complete type; sts.h only declares it, and
// unique_ptr cannot delete an incomplete type.
StsClient::~StsClient() = default;

// The common path of the three operations. It resolves the target itself, so get_caller_identity,
// which makes no check of its own, reports a bad region too.
bool StsClient::send_form(std::string form, HttpResponse* answer, Error* err) {
  AwsResult<Target> target = sts_target(config_.region);
  if (!target) {
    *err = std::move(target.error());
    return false;
  }
  ServiceRequest request;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  request.body = std::move(form);
  // sts_answer_error is handed over as the function that turns an STS error body into an Error.
  return send_with_retries(*connection_, config_, *target, request, sts_answer_error, answer, err);
}

AwsResult<AssumeRoleOutput> StsClient::assume_role(const AssumeRoleInput& input) {
  // The region is checked before the input, as the request would be.
  if (AwsResult<Target> target = sts_target(config_.region); !target) {
    return failed(std::move(target.error()));
  }
  if (AwsResult<> checked = check_assume_role_input(input); !checked) {
    return failed(std::move(checked.error()));
  }
  Error err;
  HttpResponse answer;
  if (!send_form(assume_role_form(input), &answer, &err)) return failed(std::move(err));
  AssumeRoleOutput out;
  std::string description;
  std::string missing;
  // False means that the body did not parse. A parsed body that lacks credential values returns
  // true and is caught by the next check, so `out` must not be returned before both have passed.
  if (!parse_assume_role_answer(answer.body, &out, &description, &missing)) {
    return failed(sts_undecodable_answer(answer, std::move(description)));
  }
  if (!answer_has_all(missing, "AssumeRole", &err)) return failed(std::move(err));
  return out;
}

std::optional<std::chrono::system_clock::time_point> parse_utc_timestamp(std::string_view text) {
  // STS answers in one form only: a "T" between date and time and a "Z"; anything else is not a
  // time it gave.
  constexpr std::size_t kDateLength = 10;
  // The size test must come first: it keeps index 10 and back() within the text.
  // "2026-01-02T03:04:05Z" has its "T" at index 10 and passes, while the same time ending in
  // "+00:00" is refused.
  if (text.size() <= kDateLength || text[kDateLength] != 'T' || text.back() != 'Z') {
    return std::nullopt;
  }
  return parse_iso8601(text);
}

AwsResult<> check_session_token_input(const GetSessionTokenInput& input) {
  ParamChecks checks("GetSessionTokenInput");
  checks.min_value("DurationSeconds", input.duration_seconds, 900);
  if (input.serial_number) checks.min_length("SerialNumber", *input.serial_number, 9);
  if (input.token_code) checks.min_length("TokenCode", *input.token_code, 6);
  return checks.outcome();
}

// Fields set here must stay in step with check_session_token_input, which get_session_token runs
// before building the form.
std::string session_token_form(const GetSessionTokenInput& input) {
  std::map<std::string, std::string> fields = {
      {"Action", "GetSessionToken"},
      {"DurationSeconds", std::to_string(input.duration_seconds)},
      {"Version", "2011-06-15"},
  };
  if (input.serial_number) fields["SerialNumber"] = *input.serial_number;
  if (input.token_code) fields["TokenCode"] = *input.token_code;
  return form_body(fields);
}

std::string caller_identity_form() {
  return form_body({{"Action", "GetCallerIdentity"}, {"Version", "2011-06-15"}});
}

AwsResult<SessionTokenOutput> StsClient::get_session_token(const GetSessionTokenInput& input) {
  // The region is checked before the input, as the request would be.
  if (AwsResult<Target> target = sts_target(config_.region); !target) {
    return failed(std::move(target.error()));
  }
  if (AwsResult<> checked = check_session_token_input(input); !checked) {
    return failed(std::move(checked.error()));
  }
  Error err;
  HttpResponse answer;
  if (!send_form(session_token_form(input), &answer, &err)) return failed(std::move(err));
  SessionTokenOutput out;
  std::string description;
  std::string missing;
  if (!parse_session_token_answer(answer.body, &out, &description, &missing)) {
    return failed(sts_undecodable_answer(answer, std::move(description)));
  }
  // Here the list can also name Expiration, because SessionTokenOutput holds a plain time with no
  // way to show that it is absent.
  if (!answer_has_all(missing, "GetSessionToken", &err)) return failed(std::move(err));
  return out;
}

// Takes no input, so there is nothing to check before sending. Values the answer lacks stay empty
// and are no error, hence no list of missing ones.
AwsResult<CallerIdentity> StsClient::get_caller_identity() {
  HttpResponse answer;
  Error err;
  if (!send_form(caller_identity_form(), &answer, &err)) return failed(std::move(err));
  CallerIdentity out;
  std::string description;
  if (!parse_caller_identity_answer(answer.body, &out, &description)) {
    return failed(sts_undecodable_answer(answer, std::move(description)));
  }
  return out;
}

}  // namespace platform::aws
