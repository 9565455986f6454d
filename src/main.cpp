// Entry point: flags, tool settings, the no-action flag list, then the run sequence.

#include <csignal>
#include <string>
#include <vector>

#include "kavrel/configure.h"
#include "platform/flags.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "run_sequence.h"

namespace {

/// The one process-wide list that receives every -t value in command-line order.
std::vector<std::string> targetsTF;

int run(int argc, char** argv) {
  bool planPtr = false, applyPtr = false, syncPtr = false, modulesPtr = false, outputsPtr = false,
       configPtr = false;
  platform::flags::FlagSet flags(argc > 0 ? argv[0] : "kavrel");
  flags.add_bool("p", &planPtr, "Terraform Plan");
  flags.add_bool("a", &applyPtr, "Terraform Apply Plan");
  flags.add_bool("s", &syncPtr, "Sync remote S3 state");
  flags.add_bool("u", &modulesPtr, "Fetch and update modules from remote repo");
  flags.add_bool("o", &outputsPtr, "Display Terraform outputs");
  flags.add_bool("c", &configPtr, "Force reconfiguration of Kavrel");
  flags.add_value(
      "t", "value", [](const std::string& v) { targetsTF.push_back(v); },
      "Terraform resources to target only, (-t resourcetype.resource resourcetype2.resource2)");

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = flags.parse(args);
  if (parsed.outcome != platform::flags::FlagSet::Outcome::parsed) {
    std::string text;
    if (parsed.outcome == platform::flags::FlagSet::Outcome::error) text = parsed.message + "\n";
    platform::fs::write_all(2, text + flags.usage());
    return 2;
  }

  const kavrel::Kavrel_config settings = kavrel::Kavrel_config{}.Configure(configPtr);

  const ActionFlags actions{planPtr, applyPtr, syncPtr, modulesPtr, outputsPtr};
  if (!actions.any()) {
    platform::fs::write_all(1, "Please provide one of the following parameters:\n");
    platform::fs::write_all(2, flags.flag_list());
    return 0;
  }
  run_sequence(actions, targetsTF, settings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output must surface as a write error, not end the tool silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const platform::log::Exit& exit) {
    return exit.status;
  }
}
