#pragma once
// Environment variables changed for one test and put back when it ends.

#include <map>
#include <optional>
#include <string>

namespace test_support {

/// Sets or removes environment variables; the destructor restores each one's value from before
/// its first change (or removes it again when it was unset).
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  /// set() for a value, unset() for nullopt: handy for tables of cases.
  void assign(const std::string& name, const std::optional<std::string>& value);

 private:
  void save(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace test_support
