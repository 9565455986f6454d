#pragma once
// The tool's command line: its seven flags registered on one flag set, and the values they fill.

#include <optional>
#include <string>
#include <vector>

#include "action_flags.h"
#include "platform/flags.h"

struct CommandLine {
  ActionFlags actions;       ///< -p -a -s -u -o
  bool reconfigure = false;  ///< -c
  /// The one list that receives every -t value in command-line order.
  std::vector<std::string> targets;
  platform::flags::FlagSet flags;

  /// Registers the flags; `program` is argument zero, shown in the usage text.
  explicit CommandLine(std::string program);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
};

/// The line that refuses arguments left after the flags when an action flag is on (`rest` is
/// where parsing stopped): the parser ignores them, but "-t a b" is a second address lost, so
/// the run would do less than was asked. Nothing when `rest` is empty or no action is on, where
/// the flag list is shown as before.
std::optional<std::string> stray_argument_line(const ActionFlags& actions,
                                               const std::vector<std::string>& rest);
