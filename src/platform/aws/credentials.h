#pragma once
// Where a request's credentials come from: one profile of the shared credentials file, or fixed
// values, behind the credentials object that reads its provider once and keeps the values.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/aws/error.h"

namespace platform::aws {

struct Credentials {
  std::string access_key_id{};
  std::string secret_access_key{};
  std::string session_token{};  ///< empty when there is none
  /// When temporary credentials end, as their source said; empty for long-term keys or a source
  /// that does not say.
  std::optional<std::chrono::system_clock::time_point> expiration{};
};

/// Where credentials come from.
class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual bool retrieve(Credentials* out, Error* err) = 0;
};

/// One profile of the shared credentials file. `filename` empty: AWS_SHARED_CREDENTIALS_FILE, else
/// HOME (or USERPROFILE when HOME is empty) + "/.aws/credentials". `profile` empty: AWS_PROFILE,
/// else "default". The file is read on every retrieve().
std::shared_ptr<CredentialsProvider> shared_credentials_provider(std::string filename,
                                                                 std::string profile);

/// The shared credentials file as read once: its text, or why it could not be read.
struct CredentialsFileText {
  std::string file{};     ///< the path it was read from
  bool read = false;      ///< false when the read failed
  std::string content{};  ///< the whole text, once read
  std::string error{};    ///< fs::read_file's text, when the read failed
};

/// Reads the file that shared_credentials_provider(filename, ...) would read, once, for callers
/// that need it more than once in a run (a pipe from a secret manager can be read only once).
/// False only when the file cannot be located (UserHomeNotFound in *err).
bool read_shared_credentials_file(const std::string& filename, CredentialsFileText* text,
                                  Error* err);

/// One profile of the shared credentials file from `text` as read once: never reads the file
/// again, and fails as the reading provider would have for that text.
std::shared_ptr<CredentialsProvider> shared_credentials_provider(CredentialsFileText text,
                                                                 std::string profile);

/// The file and the profile that shared_credentials_provider(filename, profile) reads, chosen as
/// described there; the file fails as its reads do (UserHomeNotFound).
AwsResult<std::string> shared_credentials_file(const std::string& filename);
std::string shared_credentials_profile(const std::string& profile);

/// Fixed credentials, e.g. the temporary ones of an assumed role.
std::shared_ptr<CredentialsProvider> static_credentials_provider(Credentials creds);

/// Reads its provider at first use and keeps the values until expire(); guarded by its own lock.
class CredentialsObject {
 public:
  explicit CredentialsObject(std::shared_ptr<CredentialsProvider> provider);
  bool get(Credentials* out, Error* err);
  void expire();

 private:
  std::shared_ptr<CredentialsProvider> provider_;
  std::mutex mutex_;
  std::optional<Credentials> kept_;
};

}  // namespace platform::aws
