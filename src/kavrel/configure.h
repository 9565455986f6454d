#pragma once
// The tool settings: a small per-user YAML file in the home directory, made by a four-question
// questionnaire on first use or when reconfiguration is forced.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace kavrel {

struct Kavrel_config {
  /// Directory levels from the project root down to the directories the tool is run from.
  std::int64_t Levels = 0;
  /// Name of the directory that holds the fetched Terraform modules.
  std::string Tf_modules_dir;
  /// File name of the project configuration file in the project root.
  std::string Project_config_file;
  /// AWS profile used as the root profile when roles are assumed through STS.
  std::string Root_profile;

  /// Returns the tool settings: asks the questionnaire (and writes the file) when `force` is set or
  /// the file cannot be found, otherwise reads the file. Ends the run on any failure.
  /// `answers` is where the questionnaire reads from (standard input in the tool).
  Kavrel_config Configure(bool force, std::istream& answers) const;
  Kavrel_config Configure(bool force) const;
};

/// The level answer of the questionnaire: an optional sign and decimal digits, clamped to the
/// 32-bit range; any other answer is 0.
std::int64_t parse_level_answer(std::string_view answer);

/// The YAML type name of the settings record, shown when the file's top level is not a mapping.
inline constexpr const char* kKavrelConfigTypeName = "kavrel.Kavrel_config";

}  // namespace kavrel
