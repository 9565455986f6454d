#pragma once
// A command-line flag parser with fixed user-visible behaviour: one or two dashes, on/off flags
// with "=value", value flags taking the next argument, parsing stopping at the first non-flag or
// after "--", and the exact error lines and flag list format.

#include <functional>
#include <string>
#include <vector>

namespace platform::flags {

class FlagSet {
 public:
  /// `program` is argument zero as invoked; it appears in the usage text.
  explicit FlagSet(std::string program);

  /// An on/off flag, off by default.
  void add_bool(std::string name, bool* target, std::string usage);
  /// A flag that takes a value; `set` receives each occurrence's value in order.
  void add_value(std::string name, std::string value_name,
                 std::function<void(const std::string&)> set, std::string usage);

  enum class Outcome { parsed, help, error };
  struct Result {
    Outcome outcome = Outcome::parsed;
    std::string message;  ///< the error line without its line end (Outcome::error)
    /// The arguments after the last flag, where parsing stopped (a "--" that ended the flags is
    /// not among them); the parser ignores them (Outcome::parsed).
    std::vector<std::string> rest;
  };

  /// Parses `args` (argument one on). Every occurrence is applied in order; the first failure
  /// stops.
  Result parse(const std::vector<std::string>& args);

  /// "Usage of PROGRAM:\n" followed by the flag list.
  std::string usage() const;
  /// One entry per flag in ascending byte order of the name, in the fixed format.
  std::string flag_list() const;

 private:
  struct Flag {
    std::string name;
    std::string value_name;  // empty for on/off flags
    std::string usage;
    bool* bool_target = nullptr;
    std::function<void(const std::string&)> set;
  };
  std::string program_;
  std::vector<Flag> flags_;
};

}  // namespace platform::flags
