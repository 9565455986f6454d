#pragma once
// A temporary directory and whole-file reads for tests that run real child processes.

#include <string>

#include "temp_dir.h"

namespace process_test {

using test_support::TempDir;

inline std::string read_all(const std::string& path) {
  return test_support::read_file(path);
}

}  // namespace process_test
