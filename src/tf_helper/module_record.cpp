#include "tf_helper/module_record.h"

namespace tf_helper {

platform::yaml::Record module_record(Module& m) {
  platform::yaml::Record r("tf_helper.Module");
  r.text("source", &m.Source).text("version", &m.Version);
  return r;
}

}  // namespace tf_helper
