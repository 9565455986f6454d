/*
 * Binds the YAML keys source and version to a module's fields.
 */
#include "modules/module_record.h"

namespace modules {

platform::yaml::Record module_record(Module& m) {
  platform::yaml::Record r("tf_helper.Module");
  r.text("source", &m.source).text("version", &m.version);
  return r;
}

}  // namespace modules
