#pragma once
// The settings file's YAML binding; the field order is the file's line order. Shared by the
// questionnaire, its tests and the YAML fuzz target.

#include "kavrel/configure.h"
#include "platform/yaml/yaml.h"

namespace kavrel {

/// The record that binds the settings file's keys to the fields of `c`.
platform::yaml::Record settings_record(Kavrel_config& c);

}  // namespace kavrel
