#pragma once
// The shared config file (~/.aws/config): where it is, and its profiles and SSO sessions, read
// with the same INI reader and size limit as the shared credentials file.

#include <map>
#include <string>

#include "platform/aws/ini.h"

namespace platform::aws {

/// The home directory as the shared files are found under it: HOME, or USERPROFILE when HOME is
/// empty; empty when both are.
std::string aws_home_directory();

/// AWS_CONFIG_FILE when set, else HOME + "/.aws/config" cleaned; empty when there is no home.
std::string config_file_path();

/// The sections of a config file by kind. "[profile NAME]" and "[default]" are profiles (a later
/// "[profile default]" taking the place of "[default]"); "[sso-session NAME]" are SSO sessions.
/// A bare "[NAME]" is no profile here and is left out, as are other kinds.
struct ConfigFile {
  std::string path{};
  std::map<std::string, IniSection> profiles{};
  std::map<std::string, IniSection> sso_sessions{};

  const IniSection* profile(const std::string& name) const;
  const IniSection* sso_session(const std::string& name) const;
};

/// Sorts the sections of a parsed config file into profiles and SSO sessions.
ConfigFile config_from_ini(const IniFile& ini, std::string path);

/// How reading one of the shared files went.
enum class SharedFileRead {
  read,     ///< parsed into *out
  missing,  ///< the file does not exist
  failed,   ///< it exists but could not be read or parsed; *err says why
};

/// Reads and parses the INI file at `path` (at most fs::kReadFileLimit bytes). *err is
/// "open|read PATH: ERRNO" or the INI reader's fault, which names a bad line by its number.
SharedFileRead read_ini_file(const std::string& path, IniFile* out, std::string* err);

/// The value of `key` in `section`, or empty when absent.
std::string ini_value(const IniSection& section, const std::string& key);

}  // namespace platform::aws
