#pragma once
// The settings file's YAML binding; the field order is the file's line order. Shared by the
// questionnaire, its tests and the YAML fuzz target.

#include "platform/yaml/record.h"
#include "settings/settings.h"

namespace settings {

/// The record that binds the settings file's keys to the fields of `s`.
platform::yaml::Record settings_record(Settings& s);

}  // namespace settings
