// Feeds arbitrary command lines to the flag parser with the tool's flag set: the input is split
// at NUL bytes into arguments. Parsing must never crash, and its outcome must be consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/flags.h"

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

  bool plan = false, apply = false, sync = false, modules = false, outputs = false, config = false;
  std::vector<std::string> targets;
  platform::flags::FlagSet set("kavrel");
  set.add_bool("p", &plan, "Terraform Plan");
  set.add_bool("a", &apply, "Terraform Apply Plan");
  set.add_bool("s", &sync, "Sync remote S3 state");
  set.add_bool("u", &modules, "Fetch and update modules from remote repo");
  set.add_bool("o", &outputs, "Display Terraform outputs");
  set.add_bool("c", &config, "Force reconfiguration of Kavrel");
  set.add_value(
      "t", "value", [&](const std::string& v) { targets.push_back(v); },
      "Terraform resources to target only, (-t resourcetype.resource resourcetype2.resource2)");

  platform::flags::FlagSet::Result result = set.parse(args);
  using Outcome = platform::flags::FlagSet::Outcome;
  // Only an error carries a message, and an error always does.
  if ((result.outcome == Outcome::error) == result.message.empty()) std::abort();
  if (targets.size() > args.size()) std::abort();
  (void)set.usage();
  return 0;
}
