#pragma once
// Running run_command from a test with the tool's standard output and log captured in files.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner/run_command.h"
#include "platform/log.h"
#include "temp_dir.h"

namespace run_command_test {

/// Log text with the "YYYY/MM/DD HH:MM:SS " prefix of every line removed.
inline std::string without_time_prefixes(const std::string& log) {
  static const std::regex prefix("(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  return std::regex_replace(log, prefix, "$1");
}

/// What one run_command call did.
struct CommandRun {
  bool result = false;
  std::optional<int> stop_status;  ///< set when the call ended the run
  std::string output;              ///< what reached the tool's standard output
  std::string log;                 ///< the log, time prefixes removed
};

/// Calls run_command with standard output going to `stdout_fd`, or to a file that is read back when
/// `stdout_fd` is -1, and the log going to a file.
inline CommandRun run_exec(const std::string& cmd, const std::vector<std::string>& args,
                           int stdout_fd = -1) {
  test_support::TempDir dir;
  std::string out_path = dir.file("stdout");
  std::string log_path = dir.file("log");
  int out_fd =
      stdout_fd >= 0 ? stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  std::fflush(stdout);
  int saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(out_fd, STDOUT_FILENO);
  platform::log::set_output_fd_for_tests(log_fd);

  CommandRun run;
  try {
    run.result = command_runner::run_command(cmd, args);
  } catch (const platform::log::Exit& exit) {
    run.stop_status = exit.status;
  }

  platform::log::set_output_fd_for_tests(STDERR_FILENO);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  if (stdout_fd < 0) ::close(out_fd);
  ::close(log_fd);
  if (stdout_fd < 0) run.output = test_support::read_file(out_path);
  run.log = without_time_prefixes(test_support::read_file(log_path));
  return run;
}

/// Runs `script` with sh (found on PATH) -c; `params` become $0, $1, ...
inline CommandRun run_sh(const std::string& script, const std::vector<std::string>& params = {"sh"},
                         int stdout_fd = -1) {
  std::vector<std::string> args = {"-c", script};
  args.insert(args.end(), params.begin(), params.end());
  return run_exec("sh", args, stdout_fd);
}

/// The start line that run_command logs for `sh -c SCRIPT PARAMS...`.
inline std::string sh_start_line(const std::string& script, const std::string& params = "sh") {
  return "[INFO] Executing command: sh -c " + script + " " + params + "\n";
}

}  // namespace run_command_test
