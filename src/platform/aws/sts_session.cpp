// STS GetSessionToken and GetCallerIdentity: the same query protocol, signing and retries as
// AssumeRole (sts.cpp), and the expiration time of a session.

#include "platform/aws/endpoints.h"
#include "platform/aws/http.h"
#include "platform/aws/iso_time.h"
#include "platform/aws/params.h"
#include "platform/aws/sts.h"
#include "platform/aws/xml.h"

namespace platform::aws {

// The size test must come first: it makes index 10 and back() valid, also for empty text.
// "2024-05-01T10:00:00Z" has its "T" at index 10 and goes on to the parser; with a space there the
// result is nullopt.
std::optional<std::chrono::system_clock::time_point> parse_utc_timestamp(std::string_view text) {
  // STS answers in one form only: a "T" between date and time and a "Z"; anything else is not a
  // time it gave.
  constexpr std::size_t kDateLength = 10;
  if (text.size() <= kDateLength || text[kDateLength] != 'T' || text.back() != 'Z') {
    return std::nullopt;
  }
  return parse_iso8601(text);
}

// An absent serial number or token code is no fault, but one that is present is checked even when
// it is an empty string.
bool check_session_token_input(const GetSessionTokenInput& input, Error* err) {
  ParamChecks checks("GetSessionTokenInput");
  checks.min_value("DurationSeconds", input.duration_seconds, 900);
  if (input.serial_number) checks.min_length("SerialNumber", *input.serial_number, 9);
  if (input.token_code) checks.min_length("TokenCode", *input.token_code, 6);
  return !checks.failed(err);
}

std::string session_token_form(const GetSessionTokenInput& input) {
  // The map keeps its keys sorted, so the optional fields assigned below take their place by name:
  // SerialNumber and TokenCode come between DurationSeconds and Version.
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

bool StsClient::get_session_token(const GetSessionTokenInput& input, SessionTokenOutput* out,
                                  Error* err) {
  Target target;
  // The region goes first, so a call with both a bad region and bad input reports the region.
  // Nothing is sent until both have passed.
  if (!sts_target(config_.region, &target, err)) return false;
  if (!check_session_token_input(input, err)) return false;
  HttpResponse answer;
  if (!send_form(session_token_form(input), &answer, err)) return false;
  std::string description;
  // False means the body did not load as XML. A well-formed answer without credentials still
  // returns true with those fields absent, so callers must test them.
  if (!parse_session_token_answer(answer.body, out, &description)) {
    *err = sts_undecodable_answer(answer, std::move(description));
    return false;
  }
  return true;
}

bool StsClient::get_caller_identity(CallerIdentity* out, Error* err) {
  HttpResponse answer;
  if (!send_form(caller_identity_form(), &answer, err)) return false;
  std::string description;
  if (!parse_caller_identity_answer(answer.body, out, &description)) {
    *err = sts_undecodable_answer(answer, std::move(description));
    return false;
  }
  return true;
}

}  // namespace platform::aws
