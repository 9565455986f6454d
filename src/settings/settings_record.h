#pragma once
// The settings file's YAML binding; the field order is the file's line order. Shared by the
// reader, the questionnaire, its tests and the YAML fuzz target.

#include <cstdint>
#include <string>

#include "platform/yaml/record.h"
#include "settings/settings.h"

namespace settings {

/// The settings file as it is written. mfa_session_hours is held as its text (empty when the key
/// is absent), so that any value a person may write meets the tool's own check rather than a YAML
/// type error; `settings.mfa_session_hours` is what that check makes of it.
struct SettingsFile {
  Settings settings;
  std::string session_hours;
};

inline constexpr const char* kSessionHoursKey = "mfa_session_hours";

/// The record that binds every key of the settings file to `file`: what the file is read with.
platform::yaml::Record settings_record(SettingsFile& file);

/// The record the questionnaire writes `file` with: the four answers, then mfa_session_hours only
/// when `file` holds one, as a number when it is written as one (`number` holds it while the
/// record is in use), else as the text it is, so that a value the check refuses stays visible.
platform::yaml::Record written_record(SettingsFile& file, std::int64_t* number);

}  // namespace settings
