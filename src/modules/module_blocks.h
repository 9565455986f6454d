#pragma once
// The output of modules fetched side by side: one block per module and step, shown whole and in
// module-name order, never interleaved.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/process/child_group.h"

namespace modules {

/// A source, or a command argument that holds one, as the log shows it: a URL's user name and
/// password (a token) as "***", exactly as the default mode's command lines show them.
std::string shown_source(const std::string& text);

class ModuleBlocks {
 public:
  explicit ModuleBlocks(std::size_t modules) : blocks_(modules) {}

  /// A log line of module `i`'s block, of `kind`.
  void log(std::size_t i, platform::log::Kind kind, std::string message);
  /// The "Executing command" line of a command of module `i`, before it runs (sources shown as
  /// shown_source() shows them).
  void command(std::size_t i, const platform::process::Command& command);
  /// How that command ended: its output, then the failure lines run_command would write.
  void ended(std::size_t i, const std::string& program, const platform::process::CommandEnd& end);
  /// Module `i`'s block for this step is whole; it is shown once every block before it is.
  void complete(std::size_t i);
  /// Shows every block not shown yet, whole or not, in order (the step is over).
  void flush_all();

 private:
  struct Entry {
    bool to_log;               ///< a log line (standard error), else output lines (standard output)
    platform::log::Kind kind;  ///< a log line's kind
    std::string text;
  };
  struct Block {
    std::vector<Entry> entries;
    bool complete = false;
  };

  void show(Block& block);

  std::vector<Block> blocks_;
  std::size_t shown_ = 0;
};

}  // namespace modules
