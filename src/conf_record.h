#pragma once
// The project file's YAML binding: which key fills which field of `conf`. Shared by the reader,
// its tests and the YAML fuzz target, so that all of them check the one schema.

#include "conf.h"
#include "platform/yaml/yaml.h"

/// The record that binds the project file's keys to the fields of `c`.
platform::yaml::Record conf_record(conf& c);
