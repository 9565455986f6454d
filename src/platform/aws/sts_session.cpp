// STS GetSessionToken and GetCallerIdentity: the same query protocol, signing and retries as
// AssumeRole (sts.cpp), and the expiration time of a session.

#include <ctime>

#include "platform/aws/endpoints.h"
#include "platform/aws/http.h"
#include "platform/aws/params.h"
#include "platform/aws/sts.h"
#include "platform/aws/xml.h"

namespace platform::aws {
namespace {

/// Reads exactly `count` decimal digits at `*pos`; false when there are fewer.
bool read_digits(std::string_view text, std::size_t* pos, std::size_t count, int* value) {
  if (*pos + count > text.size()) return false;
  int result = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[*pos + i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *pos += count;
  *value = result;
  return true;
}

bool expect(std::string_view text, std::size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_utc_timestamp(std::string_view text) {
  std::size_t pos = 0;
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, &pos, 4, &year) || !expect(text, &pos, '-') ||
      !read_digits(text, &pos, 2, &month) || !expect(text, &pos, '-') ||
      !read_digits(text, &pos, 2, &day) || !expect(text, &pos, 'T') ||
      !read_digits(text, &pos, 2, &hour) || !expect(text, &pos, ':') ||
      !read_digits(text, &pos, 2, &minute) || !expect(text, &pos, ':') ||
      !read_digits(text, &pos, 2, &second)) {
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos + 1 != text.size() || text[pos] != 'Z') return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const std::time_t seconds = ::timegm(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

bool check_session_token_input(const GetSessionTokenInput& input, Error* err) {
  ParamChecks checks("GetSessionTokenInput");
  checks.min_value("DurationSeconds", input.duration_seconds, 900);
  if (input.serial_number) checks.min_length("SerialNumber", *input.serial_number, 9);
  if (input.token_code) checks.min_length("TokenCode", *input.token_code, 6);
  return !checks.failed(err);
}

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

bool StsClient::get_session_token(const GetSessionTokenInput& input, SessionTokenOutput* out,
                                  Error* err) {
  Target target;
  if (!sts_target(config_.region, &target, err)) return false;
  if (!check_session_token_input(input, err)) return false;
  HttpResponse answer;
  if (!send_form(session_token_form(input), &answer, err)) return false;
  std::string description;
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
