// Entry point: flags, tool settings, the no-action flag list, then the run, resolved and run.

#include <sys/prctl.h>

#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process/standard_fds.h"
#include "resolved_run.h"
#include "run_end.h"
#include "run_sequence.h"
#include "settings/settings.h"

namespace {

int run(int argc, char** argv) {
  CommandLine command_line(argc > 0 ? argv[0] : "kavrel");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = command_line.flags.parse(args);
  if (parsed.outcome != platform::flags::FlagSet::Outcome::parsed) {
    std::string text;
    if (parsed.outcome == platform::flags::FlagSet::Outcome::error) text = parsed.message + "\n";
    platform::fs::write_all(2, text + command_line.flags.usage());
    return 2;
  }
  if (auto line = stray_argument_line(command_line.actions, parsed.rest)) {
    platform::fs::write_all(2, *line);
    return 2;
  }

  const settings::Settings user_settings =
      value_or_end_run(settings::read_or_ask(command_line.reconfigure));

  if (!command_line.actions.any()) {
    platform::fs::write_all(1, "Please provide one of the following parameters:\n");
    platform::fs::write_all(2, command_line.flags.flag_list());
    return 0;
  }
  run_sequence(resolve_run(command_line.actions, command_line.targets, user_settings));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would otherwise be taken by the next
  // file or socket, and the log or a child's output would go into it.
  platform::process::open_missing_standard_fds();
  // The process holds AWS secrets: no core file, and no other process of the user reads its
  // memory. The children it execs are dumpable again.
  ::prctl(PR_SET_DUMPABLE, 0);
  // A closed standard output must surface as a write error, not end the tool silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const platform::log::Exit& exit) {
    return exit.status;
  } catch (const std::bad_alloc&) {
    // Any child has ended by now: the runner waits for it before letting this through.
    platform::log::error("Out of memory. Aborting.");
    return 1;
  }
}
