#pragma once
// The project file's YAML binding: which key fills which field of `ProjectFile`. Shared by the
// reader, its tests and the YAML fuzz target, so that all of them check the one schema.

#include "platform/yaml/record.h"
#include "project_file.h"

/// The record that binds the project file's keys to the fields of `p`.
platform::yaml::Record project_file_record(ProjectFile& p);
