// Feeds arbitrary command lines to the flag parser with the tool's flag set: the input is split
// at NUL bytes into arguments. Parsing must never crash, and its outcome must be consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(std::move(current));

  CommandLine command_line("kavrel");
  platform::flags::FlagSet::Result result = command_line.flags.parse(args);
  using Outcome = platform::flags::FlagSet::Outcome;
  // Only an error carries a message, and an error always does.
  if ((result.outcome == Outcome::error) == result.message.empty()) std::abort();
  if (command_line.targets.size() > args.size()) std::abort();
  (void)command_line.flags.usage();
  return 0;
}
