/*
 * Binds the four settings keys to a Kavrel_config by address, with the same keys and order as
 * bind() in configure.cpp.
 */
#include "kavrel/settings_record.h"

namespace kavrel {

platform::yaml::Record settings_record(Kavrel_config& c) {
  platform::yaml::Record r(kKavrelConfigTypeName);
  r.integer("levels", &c.Levels)
      .text("tf_modules_dir", &c.Tf_modules_dir)
      .text("project_config_file", &c.Project_config_file)
      .text("root_profile", &c.Root_profile);
  return r;
}

}  // namespace kavrel
