/*
 * Binds four YAML keys to fields of the caller's `Settings`, which must outlive the record
 * pointing into it.
 */
#include "settings/settings_record.h"

namespace settings {

platform::yaml::Record settings_record(Settings& s) {
  platform::yaml::Record r(kSettingsTypeName);
  r.integer("levels", &s.levels)
      .text("tf_modules_dir", &s.modules_dir)
      .text("project_config_file", &s.project_file)
      .text("root_profile", &s.root_profile);
  return r;
}

}  // namespace settings
