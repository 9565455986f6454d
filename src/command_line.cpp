/*
 * Ties the flags to the fields they fill, so that parsing writes straight into the object, and
 * words the refusal of leftover arguments.
 */
#include "command_line.h"

#include "platform/text.h"

CommandLine::CommandLine(std::string program) : flags(std::move(program)) {
  // The flag set keeps pointers into this object, and the -t callback keeps `this`, so the object
  // must stay where it was built.
  flags.add_bool("p", &actions.plan, "Terraform Plan");
  flags.add_bool("a", &actions.apply, "Terraform Apply Plan");
  flags.add_bool("s", &actions.sync, "Sync remote S3 state");
  flags.add_bool("u", &actions.modules, "Fetch and update modules from remote repo");
  flags.add_bool("o", &actions.outputs, "Display Terraform outputs");
  flags.add_bool("c", &reconfigure, "Force reconfiguration of Kavrel");
  flags.add_value(
      "t", "value", [this](const std::string& v) { targets.push_back(v); },
      "Terraform resources to target only, (-t resourcetype.resource resourcetype2.resource2)");
}

std::optional<std::string> stray_argument_line(const ActionFlags& actions,
                                               const std::vector<std::string>& rest) {
  // With "-p -t a b", -t takes "a" and the refusal quotes "b", the first argument left.
  if (!actions.any() || rest.empty()) return std::nullopt;
  return "unexpected argument " + platform::text::quote(rest.front()) +
         " after the flags: -t takes one address, so give -t once per address "
         "(-t ADDRESS -t ADDRESS)\n";
}
