#pragma once
// The MFA session of an operator (the temporary credentials of STS GetSessionToken) kept in the
// kernel's user keyring between runs, so that one MFA code serves every run until it expires.
// The session lives only in the keyring and in this process's memory: never in a file, a log
// line, an error text or a child's environment.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/aws/credentials.h"

namespace aws_access {

/// What a session belongs to: a session is shared only by runs for which all five are equal, so
/// two HOMEs, two profiles, two keys, two devices or two STS endpoints never share one.
struct MfaSessionScope {
  std::string credentials_file;  ///< the shared credentials file read
  std::string root_profile;      ///< the profile whose keys asked for the session
  std::string access_key_id;     ///< that profile's access key id
  std::string device;            ///< the MFA device (serial number or ARN)
  std::string sts_endpoint;      ///< the STS URL the session came from
};

struct MfaSession {
  platform::aws::Credentials credentials{};
  std::chrono::system_clock::time_point expiration{};
};

/// A kept session is used only while at least this much of it is left.
inline constexpr std::chrono::minutes kMfaSessionMargin{15};

/// "kavrel:mfa-session:" and the SHA-256 (hex) of the scope's five values, each ended by a NUL.
std::string mfa_session_key_description(const MfaSessionScope& scope);

/// The key's payload: a header line, the expiration in seconds since the epoch, the key id, the
/// secret and the token, one per line. decode fails on anything else (and on empty values).
std::string encode_mfa_session(const MfaSession& session);
bool decode_mfa_session(std::string_view payload, MfaSession* session);

/// Looks up the session kept for `scope` with at least kMfaSessionMargin left at `now`.
enum class MfaSessionLookup {
  live,         ///< *session holds it
  none,         ///< none kept, too little left, or one that did not decode (dropped, with a [WARN])
  unavailable,  ///< the keyring cannot be used here (a [WARN] line said so)
};
MfaSessionLookup find_mfa_session(const MfaSessionScope& scope,
                                  std::chrono::system_clock::time_point now, MfaSession* session);

/// Keeps `session` for `scope` until its expiration. False, with a [WARN] line naming the step the
/// keyring refused, when it was not kept (and nothing of it was left in the keyring); the run can
/// still use the session it holds.
bool keep_mfa_session(const MfaSessionScope& scope, const MfaSession& session,
                      std::chrono::system_clock::time_point now);

/// Forgets the session kept for `scope` (a [WARN] line when the keyring refused).
void drop_mfa_session(const MfaSessionScope& scope);

/// The [WARN] line for a keyring that cannot be used: `problem` is the failed call and its errno
/// text.
void warn_keyring_unavailable(const std::string& problem);

}  // namespace aws_access
