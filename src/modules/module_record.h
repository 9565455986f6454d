#pragma once
// The Terrafile's YAML binding: one record per module name. Shared by the module fetch, its tests
// and the YAML fuzz target.

#include "modules/module_fetch.h"
#include "platform/yaml/record.h"

namespace modules {

/// The type name of the whole Terrafile, shown when its top level is not a mapping.
inline constexpr const char* kTerrafileTypeName = "map[string]tf_helper.Module";

/// The record that binds one Terrafile entry's keys to the fields of `m`.
platform::yaml::Record module_record(Module& m);

}  // namespace modules
