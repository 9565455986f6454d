#pragma once
// The tool settings: a small per-user YAML file in the home directory, made by a four-question
// questionnaire on first use or when reconfiguration is forced.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace settings {

/// The settings file's values, as written; the run interprets them once (the driver).
struct Settings {
  /// Directory levels from the project root down to the directories the tool is run from.
  std::int64_t levels = 0;
  /// Name of the directory that holds the fetched Terraform modules, below the project root.
  std::string modules_dir;
  /// File name of the project file in the project root.
  std::string project_file;
  /// AWS profile used as the root profile when roles are assumed through STS.
  std::string root_profile;
  /// How long an MFA session kept between runs lasts (mfa_session_hours, 1 to 36); 0: none is
  /// kept. Optional in the file, not asked by the questionnaire, and kept when it rewrites the
  /// file.
  int mfa_session_hours = 0;
};

// Each function that can fail returns, as its error, the whole log line the driver writes before it
// ends the run (the level included, or none for the YAML decoder's own texts).

/// Reads the settings file at `path`. Fails when it cannot be read, does not decode, or holds an
/// mfa_session_hours outside 0 to 36.
platform::Result<Settings> read_settings(const std::string& path);

/// The questionnaire: asks the four questions on standard output, reading each answer from
/// `answers` (asking again, with one line saying why, while the levels answer is not a whole
/// number or a text answer is empty), and writes the settings file at `path`, with
/// `kept_session_hours` as its mfa_session_hours (the text of the file it replaces; empty:
/// none). Fails when `answers` ends before the fourth answer, with the file unwritten, or when
/// the file cannot be written.
platform::Result<Settings> ask_settings(const std::string& path, std::istream& answers,
                                        std::string kept_session_hours);

/// Returns the settings of $HOME/.kavrel.yaml: asks the questionnaire (keeping the replaced
/// file's mfa_session_hours) when `reconfigure` is set or the file cannot be found, otherwise
/// reads the file; fails when $HOME is unset or either of those fails. `answers` is where the
/// questionnaire reads from.
platform::Result<Settings> read_or_ask(bool reconfigure, std::istream& answers);
/// The same with the questionnaire on standard input.
platform::Result<Settings> read_or_ask(bool reconfigure);

/// The level answer of the questionnaire: an optional sign and decimal digits, clamped to the
/// 32-bit range; nothing for any other answer.
std::optional<std::int64_t> parse_level_answer(std::string_view answer);

/// The YAML type name of the settings record, shown when the file's top level is not a mapping.
inline constexpr const char* kSettingsTypeName = "kavrel.Kavrel_config";

}  // namespace settings
