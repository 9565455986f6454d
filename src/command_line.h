#pragma once
// The tool's command line: its seven flags registered on one flag set, and the values they fill.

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
