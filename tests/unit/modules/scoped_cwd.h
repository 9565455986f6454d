#pragma once
// The working directory changed for one test and put back when it ends.

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace modules_test {

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char old[4096];
    if (::getcwd(old, sizeof old) == nullptr || ::chdir(dir.c_str()) != 0) {
      throw std::runtime_error("chdir " + dir);
    }
    old_ = old;
  }
  ~ScopedCwd() { (void)::chdir(old_.c_str()); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

}  // namespace modules_test
