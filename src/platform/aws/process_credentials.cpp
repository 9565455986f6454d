#include "platform/aws/process_credentials.h"

#include "platform/aws/iso_time.h"
#include "platform/json.h"

namespace platform::aws {
namespace {

/// The string member `name`: false when present but no string; *out empty when absent.
bool optional_string(const json::Value& doc, const char* name, std::string* out,
                     std::string* problem) {
  const json::Value* v = doc.member(name);
  // A JSON null counts as absent, so *out keeps the empty text the caller started with.
  if (v == nullptr || v->kind == json::Value::Kind::null) return true;
  if (v->kind != json::Value::Kind::string) {
    *problem = std::string(name) + " is not a string";
    return false;
  }
  *out = v->text;
  return true;
}

/// False, with *problem naming the field, when `value` holds a control character (C0 or DEL): a
/// line break in a credential would otherwise reach the signed headers and the children's
/// environment and fail there, or worse.
bool without_controls(const char* name, const std::string& value, std::string* problem) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      *problem = std::string(name) + " holds a control character";
      return false;
    }
  }
  return true;
}

bool required_string(const json::Value& doc, const char* name, std::string* out,
                     std::string* problem) {
  if (!optional_string(doc, name, out, problem)) return false;
  // An absent member, a null and an empty string all end here with the same message.
  if (out->empty()) {
    *problem = "the output lacks " + std::string(name);
    return false;
  }
  return true;
}

}  // namespace

Result<Credentials> parse_process_credentials(std::string_view output,
                                              std::chrono::system_clock::time_point now) {
  Result<json::Value> parsed = json::parse(output);
  if (!parsed) {
    return fail("the output is not JSON (" + parsed.error().text + ")");
  }
  const json::Value doc = std::move(*parsed);
  if (!doc.is_object()) {
    return fail("the output is not a JSON object");
  }
  const json::Value* version = doc.member("Version");
  if (version == nullptr) {
    return fail("the output lacks Version");
  }
  if (version->kind != json::Value::Kind::number || version->text != "1") {
    return fail("unsupported Version (only 1 is supported)");
  }
  Credentials creds;
  std::string expiration;
  std::string problem;
  if (!required_string(doc, "AccessKeyId", &creds.access_key_id, &problem) ||
      !required_string(doc, "SecretAccessKey", &creds.secret_access_key, &problem) ||
      !optional_string(doc, "SessionToken", &creds.session_token, &problem) ||
      !optional_string(doc, "Expiration", &expiration, &problem) ||
      !without_controls("AccessKeyId", creds.access_key_id, &problem) ||
      !without_controls("SecretAccessKey", creds.secret_access_key, &problem) ||
      !without_controls("SessionToken", creds.session_token, &problem)) {
    return fail(problem);
  }
  if (!expiration.empty()) {
    const auto when = parse_iso8601(expiration);
    if (!when) {
      return fail("Expiration is not an ISO 8601 time");
    }
    if (*when <= now) {
      return fail("the credentials expired at " + format_iso8601(*when));
    }
    if (*when - now < kProcessCredentialsShortest) {
      return fail("the credentials expire at " + format_iso8601(*when) + ", in less than a minute");
    }
    creds.expiration = when;
  }
  return creds;
}

}  // namespace platform::aws
