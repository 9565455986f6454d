/*
 * Locates the shared config file, reads an INI file from disk and sorts its sections into profiles
 * and SSO sessions. The steps are separate and the caller joins them: config_file_path gives a
 * path, read_ini_file parses what is there, and config_from_ini copies the sections into a
 * ConfigFile. The lookups return pointers into that ConfigFile's own maps, so it must outlive
 * them.
 */
#include "platform/aws/config_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

/// "KIND NAME" with blanks between them: NAME, when the first word is `kind` and the rest is one
/// word; empty otherwise.
std::string named_section(std::string_view section, std::string_view kind) {
  if (section.substr(0, kind.size()) != kind) return std::string();
  const std::string_view rest = section.substr(kind.size());
  // A blank must follow the kind: "profiles dev" leaves "s dev" here and is turned down, not read
  // as a profile.
  if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) return std::string();
  const std::string_view name = text::trim(rest);
  if (name.find_first_of(text::kWhiteSpace) != std::string_view::npos) return std::string();
  return std::string(name);
}

const IniSection* find_in(const std::map<std::string, IniSection>& sections,
                          const std::string& name) {
  const auto it = sections.find(name);
  return it == sections.end() ? nullptr : &it->second;
}

}  // namespace

std::string aws_home_directory() {
  std::string home = env::get("HOME");
  return home.empty() ? env::get("USERPROFILE") : home;
}

std::string config_file_path() {
  if (std::string named = env::get("AWS_CONFIG_FILE"); !named.empty()) return named;
  const std::string home = aws_home_directory();
  return home.empty() ? std::string() : fs::clean_path(home + "/.aws/config");
}

const IniSection* ConfigFile::profile(const std::string& name) const {
  return find_in(profiles, name);
}

const IniSection* ConfigFile::sso_session(const std::string& name) const {
  return find_in(sso_sessions, name);
}

ConfigFile config_from_ini(const IniFile& ini, std::string path) {
  ConfigFile out;
  out.path = std::move(path);
  // Stored before the loop, so "[profile default]" replaces it wherever the two stand in the file.
  // The whole section is replaced; keys are not merged.
  if (const IniSection* plain_default = ini.section("default")) {
    out.profiles["default"] = *plain_default;
  }
  for (const auto& [name, section] : ini.sections) {
    if (std::string profile = named_section(name, "profile"); !profile.empty()) {
      out.profiles[profile] = section;
    } else if (std::string session = named_section(name, "sso-session"); !session.empty()) {
      out.sso_sessions[session] = section;
    }
  }
  return out;
}

SharedFileRead read_ini_file(const std::string& path, IniFile* out, std::string* err) {
  struct stat st;
  // Only ENOENT counts as missing. After another stat failure, such as a folder that may not be
  // searched, the read below is still tried and its own error text is reported.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return SharedFileRead::missing;
  Result<std::string> content = fs::read_file(path);
  if (!content) {
    *err = std::move(content.error().text);
    return SharedFileRead::failed;
  }
  Result<IniFile> ini = parse_ini(*content);
  if (!ini) {
    *err = std::move(ini.error().text);
    return SharedFileRead::failed;
  }
  *out = std::move(*ini);
  return SharedFileRead::read;
}

// An absent key and a key with an empty value look the same to the caller.
std::string ini_value(const IniSection& section, const std::string& key) {
  const auto it = section.find(key);
  return it == section.end() ? std::string() : it->second;
}

}  // namespace platform::aws
