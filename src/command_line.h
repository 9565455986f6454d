#pragma once
// The tool's command line: its seven flags registered on one flag set, and the values they fill.

#include <string>
#include <vector>

#include "action_flags.h"
#include "platform/flags.h"

struct CommandLine {
  bool planPtr = false;
  bool applyPtr = false;
  bool syncPtr = false;
  bool modulesPtr = false;
  bool outputsPtr = false;
  bool configPtr = false;
  /// The one list that receives every -t value in command-line order.
  std::vector<std::string> targetsTF;
  platform::flags::FlagSet flags;

  /// Registers the flags; `program` is argument zero, shown in the usage text.
  explicit CommandLine(std::string program);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  ActionFlags actions() const { return {planPtr, applyPtr, syncPtr, modulesPtr, outputsPtr}; }
};
