#include "command_line.h"

CommandLine::CommandLine(std::string program) : flags(std::move(program)) {
  flags.add_bool("p", &planPtr, "Terraform Plan");
  flags.add_bool("a", &applyPtr, "Terraform Apply Plan");
  flags.add_bool("s", &syncPtr, "Sync remote S3 state");
  flags.add_bool("u", &modulesPtr, "Fetch and update modules from remote repo");
  flags.add_bool("o", &outputsPtr, "Display Terraform outputs");
  flags.add_bool("c", &configPtr, "Force reconfiguration of Kavrel");
  flags.add_value(
      "t", "value", [this](const std::string& v) { targetsTF.push_back(v); },
      "Terraform resources to target only, (-t resourcetype.resource resourcetype2.resource2)");
}
