/*
 * Ties the `source` and `version` keys to `m` by pointer, so `m` must outlive the record's use.
 */
#include "tf_helper/module_record.h"

namespace tf_helper {

platform::yaml::Record module_record(Module& m) {
  platform::yaml::Record r("tf_helper.Module");
  r.text("source", &m.source).text("version", &m.version);
  return r;
}

}  // namespace tf_helper
