// The shared-credentials profile reader, static credentials and the caching credentials object.

#include "platform/aws/credentials.h"

#include "platform/aws/ini.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

Error load_error(std::string cause) {
  return Error{.code = "SharedCredsLoad",
               .message = "failed to load shared credentials file",
               .cause = std::move(cause)};
}

// Finds one profile's keys in the shared credentials file. text_ decides the source: when it is
// set, filename_ stays empty and unused; otherwise each retrieve() reads the file. Both sources
// then pass through the same checks, so a given text yields the same errors either way.
class SharedCredentialsProvider : public CredentialsProvider {
 public:
  SharedCredentialsProvider(std::string filename, std::string profile)
      : filename_(std::move(filename)), profile_(std::move(profile)) {}
  SharedCredentialsProvider(CredentialsFileText text, std::string profile)
      : profile_(std::move(profile)), text_(std::move(text)) {}

  bool retrieve(Credentials* out, Error* err) override {
    CredentialsFileText text;
    if (text_) {
      // Copied, not moved, so that a later retrieve() still finds the text.
      text = *text_;
    } else if (!read_shared_credentials_file(filename_, &text, err)) {
      // Only a file that cannot be located ends here. A failed read returns true with text.read
      // false and is handled below.
      return false;
    }
    const std::string& file = text.file;
    const std::string profile = chosen_profile();
    if (!text.read) {
      // The file is opened and then read from its first bytes on (where a BOM would be).
      std::string read_error = text.error;
      // rfind from position 0 tests the start only: "read /a: X" becomes "BOM: read /a: X", while
      // a text starting with "open " stays as it is.
      if (read_error.rfind("read ", 0) == 0) read_error = "BOM: " + read_error;
      *err = load_error(read_error);
      return false;
    }
    const std::string& content = text.content;
    const Result<IniFile> parsed = parse_ini(content);
    if (!parsed) {
      *err = load_error(parsed.error().text);
      return false;
    }
    const IniFile& ini = *parsed;

    // Points into `parsed`, which ends with this call, so the values are copied out below.
    const IniSection* section = ini.section(profile);
    if (section == nullptr) {
      *err = Error{.code = "SharedCredsLoad",
                   .message = "failed to get profile",
                   .cause = "error when getting section: section '" +
                            text::escape_controls(profile) + "' not exists"};
      return false;
    }
    // Looked up before the secret, so a profile that lacks both keys is reported as lacking the
    // access key id.
    const auto key_id = section->find("aws_access_key_id");
    if (key_id == section->end()) {
      *err = Error{.code = "SharedCredsAccessKey",
                   .message = "shared credentials " + text::escape_controls(profile) + " in " +
                              text::escape_controls(file) + " did not contain aws_access_key_id",
                   .cause = "error when getting key of section '" + text::escape_controls(profile) +
                            "': key 'aws_access_key_id' not exists"};
      return false;
    }
    const auto secret = section->find("aws_secret_access_key");
    if (secret == section->end()) {
      *err =
          Error{.code = "SharedCredsSecret",
                .message = "shared credentials " + text::escape_controls(profile) + " in " +
                           text::escape_controls(file) + " did not contain aws_secret_access_key"};
      return false;
    }
    const auto token = section->find("aws_session_token");
    // *out is written only once both keys are found, so a failure leaves it as it was. The
    // expiration is not touched either; CredentialsObject::get passes a fresh object, where it is
    // empty.
    out->access_key_id = key_id->second;
    out->secret_access_key = secret->second;
    out->session_token = token == section->end() ? std::string() : token->second;
    return true;
  }

 private:
  // Resolved at each retrieve() and not in the constructor, so AWS_PROFILE is looked up when the
  // credentials are needed.
  std::string chosen_profile() const { return shared_credentials_profile(profile_); }

  std::string filename_;
  std::string profile_;
  std::optional<CredentialsFileText> text_;  ///< the file as read once, when given
};

// Hands out the same values at each retrieve(). An empty key id or secret is accepted at
// construction and reported only here; an empty session token is no error, as long-term keys have
// none.
class StaticCredentialsProvider : public CredentialsProvider {
 public:
  explicit StaticCredentialsProvider(Credentials creds) : creds_(std::move(creds)) {}

  bool retrieve(Credentials* out, Error* err) override {
    if (creds_.access_key_id.empty() || creds_.secret_access_key.empty()) {
      *err = Error{.code = "EmptyStaticCreds", .message = "static credentials are empty"};
      return false;
    }
    *out = creds_;
    return true;
  }

 private:
  Credentials creds_;
};

}  // namespace

// The argument wins over the variable, and the variable over the home directory. Only the path
// built from the home directory goes through clean_path; a named file is returned as given.
AwsResult<std::string> shared_credentials_file(const std::string& filename) {
  if (!filename.empty()) return filename;
  if (std::string named = env::get("AWS_SHARED_CREDENTIALS_FILE"); !named.empty()) return named;
  std::string home = env::get("HOME");
  if (home.empty()) home = env::get("USERPROFILE");
  if (home.empty()) {
    return failed(Error{.code = "UserHomeNotFound", .message = "user home directory not found."});
  }
  return fs::clean_path(home + "/.aws/credentials");
}

// True means that the file was located, not that it was read: callers must look at text->read
// before using the content. *text is reset first, so nothing of an earlier read remains in it.
bool read_shared_credentials_file(const std::string& filename, CredentialsFileText* text,
                                  Error* err) {
  *text = CredentialsFileText();
  AwsResult<std::string> file = shared_credentials_file(filename);
  if (!file) {
    *err = std::move(file.error());
    return false;
  }
  text->file = std::move(*file);
  Result<std::string> read = fs::read_file(text->file);
  text->read = read.has_value();
  if (read) {
    text->content = std::move(*read);
  } else {
    text->error = std::move(read.error().text);
  }
  return true;
}

std::string shared_credentials_profile(const std::string& profile) {
  if (!profile.empty()) return profile;
  std::string from_env = env::get("AWS_PROFILE");
  return from_env.empty() ? "default" : from_env;
}

std::shared_ptr<CredentialsProvider> shared_credentials_provider(std::string filename,
                                                                 std::string profile) {
  return std::make_shared<SharedCredentialsProvider>(std::move(filename), std::move(profile));
}

std::shared_ptr<CredentialsProvider> shared_credentials_provider(CredentialsFileText text,
                                                                 std::string profile) {
  return std::make_shared<SharedCredentialsProvider>(std::move(text), std::move(profile));
}

std::shared_ptr<CredentialsProvider> static_credentials_provider(Credentials creds) {
  return std::make_shared<StaticCredentialsProvider>(std::move(creds));
}

CredentialsObject::CredentialsObject(std::shared_ptr<CredentialsProvider> provider)
    : provider_(std::move(provider)) {}

// The lock is held during the provider's retrieve(), so callers that arrive together wait and
// share one result. A provider must therefore not call get() or expire() on this same object,
// which would lock the mutex twice. A failure is not kept, so the next call asks the provider
// again. The expiration is not looked at: renewing values that have ended is up to the caller,
// through expire().
bool CredentialsObject::get(Credentials* out, Error* err) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!kept_) {
    if (provider_ == nullptr) {
      *err = Error{.code = "NoCredentialProviders", .message = "no credentials provider is set"};
      return false;
    }
    // Filled apart from kept_, so that a failed retrieve() cannot leave half-filled values to be
    // served later.
    Credentials fresh;
    if (!provider_->retrieve(&fresh, err)) return false;
    kept_ = std::move(fresh);
  }
  *out = *kept_;
  return true;
}

// Waits for a running get() to finish. Copies already handed out stay as they are; the next get()
// asks the provider again, and one that holds fixed values or a text read once gives the same
// result.
void CredentialsObject::expire() {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.reset();
}

}  // namespace platform::aws
