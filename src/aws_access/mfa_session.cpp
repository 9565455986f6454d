#include "aws_access/mfa_session.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/aws/digest.h"
#include "platform/aws/iso_time.h"
#include "platform/keyring.h"
#include "platform/log.h"
#include "platform/text.h"

namespace aws_access {
namespace log = platform::log;
namespace keyring = platform::keyring;

namespace {

constexpr std::string_view kPayloadHeader = "kavrel-mfa-session 1";

}  // namespace

std::string mfa_session_key_description(const MfaSessionScope& scope) {
  std::string material;
  for (const std::string* part : {&scope.credentials_file, &scope.root_profile,
                                  &scope.access_key_id, &scope.device, &scope.sts_endpoint}) {
    material += *part;
    material += '\0';
  }
  return "kavrel:mfa-session:" + platform::aws::sha256_hex(material);
}

std::string encode_mfa_session(const MfaSession& session) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(session.expiration.time_since_epoch())
          .count();
  std::string out(kPayloadHeader);
  out += '\n';
  out += std::to_string(seconds) + '\n';
  out += session.credentials.access_key_id + '\n';
  out += session.credentials.secret_access_key + '\n';
  out += session.credentials.session_token + '\n';
  return out;
}

bool decode_mfa_session(std::string_view payload, MfaSession* session) {
  // Every line, the last one too, ends with a line feed.
  if (payload.empty() || payload.back() != '\n') return false;
  const std::vector<std::string_view> lines = platform::text::split_lines(payload);
  if (lines.size() != 5 || lines[0] != kPayloadHeader) return false;
  for (std::string_view line : lines) {
    if (line.empty()) return false;
  }
  long long seconds = 0;
  const auto [end, problem] =
      std::from_chars(lines[1].data(), lines[1].data() + lines[1].size(), seconds);
  if (problem != std::errc() || end != lines[1].data() + lines[1].size() || seconds <= 0) {
    return false;
  }
  session->expiration = platform::aws::time_from_epoch_seconds(seconds);
  session->credentials = {std::string(lines[2]), std::string(lines[3]), std::string(lines[4])};
  return true;
}

void warn_keyring_unavailable(const std::string& problem) {
  log::warn(
      "The kernel keyring cannot be used (%s): the MFA session is not kept, every run "
      "needs an MFA code.\n",
      {problem});
}

MfaSessionLookup find_mfa_session(const MfaSessionScope& scope,
                                  std::chrono::system_clock::time_point now, MfaSession* session) {
  const std::string description = mfa_session_key_description(scope);
  std::string payload;
  const platform::Result<bool> found = keyring::read_user_key(description, &payload);
  if (!found) {
    warn_keyring_unavailable(found.error().text);
    return MfaSessionLookup::unavailable;
  }
  if (!*found) return MfaSessionLookup::none;
  const bool decoded = decode_mfa_session(payload, session);
  ::explicit_bzero(payload.data(), payload.size());
  if (!decoded) {
    log::warn("The cached MFA session of %s could not be read; it was dropped.\n", {scope.device});
    drop_mfa_session(scope);
    return MfaSessionLookup::none;
  }
  if (session->expiration - now < kMfaSessionMargin) return MfaSessionLookup::none;
  return MfaSessionLookup::live;
}

bool keep_mfa_session(const MfaSessionScope& scope, const MfaSession& session,
                      std::chrono::system_clock::time_point now) {
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(session.expiration - now);
  std::string payload = encode_mfa_session(session);
  const platform::Result<> kept =
      keyring::store_user_key(mfa_session_key_description(scope), payload, left);
  ::explicit_bzero(payload.data(), payload.size());
  if (!kept) {
    log::warn(
        "The MFA session could not be kept in the kernel keyring (%s): nothing was left "
        "there, so the next run needs an MFA code again.\n",
        {kept.error().text});
  }
  return kept.has_value();
}

void drop_mfa_session(const MfaSessionScope& scope) {
  if (platform::Result<> removed = keyring::remove_user_key(mfa_session_key_description(scope));
      !removed) {
    warn_keyring_unavailable(removed.error().text);
  }
}

}  // namespace aws_access
