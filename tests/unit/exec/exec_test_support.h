#pragma once
// Running ExecCmd from a test with the tool's standard output and log captured in files.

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

#include "platform/log.h"
#include "tf_helper/exec.h"

namespace exec_test {

/// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kavrel-exec-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  /// Creates file `name` with `content` and permission bits `mode`; returns its path.
  std::string write(const std::string& name, const std::string& content, mode_t mode) const {
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

 private:
  std::string path_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

/// Log text with the "YYYY/MM/DD HH:MM:SS " prefix of every line removed.
inline std::string without_time_prefixes(const std::string& log) {
  static const std::regex prefix("(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  return std::regex_replace(log, prefix, "$1");
}

/// What one ExecCmd call did.
struct ExecRun {
  bool result = false;
  std::optional<int> stop_status;  ///< set when the call ended the run
  std::string output;              ///< what reached the tool's standard output
  std::string log;                 ///< the log, time prefixes removed
};

/// Calls ExecCmd with standard output going to `stdout_fd`, or to a file that is read back when
/// `stdout_fd` is -1, and the log going to a file.
inline ExecRun run_exec(const std::string& cmd, const std::vector<std::string>& args,
                        int stdout_fd = -1) {
  TempDir dir;
  std::string out_path = dir.file("stdout");
  std::string log_path = dir.file("log");
  int out_fd =
      stdout_fd >= 0 ? stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  std::fflush(stdout);
  int saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(out_fd, STDOUT_FILENO);
  platform::log::set_output_fd_for_tests(log_fd);

  ExecRun run;
  try {
    run.result = tf_helper::ExecCmd(cmd, args);
  } catch (const platform::log::Exit& exit) {
    run.stop_status = exit.status;
  }

  platform::log::set_output_fd_for_tests(STDERR_FILENO);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  if (stdout_fd < 0) ::close(out_fd);
  ::close(log_fd);
  if (stdout_fd < 0) run.output = read_all(out_path);
  run.log = without_time_prefixes(read_all(log_path));
  return run;
}

/// Runs `script` with sh (found on PATH) -c; `params` become $0, $1, ...
inline ExecRun run_sh(const std::string& script, const std::vector<std::string>& params = {"sh"},
                      int stdout_fd = -1) {
  std::vector<std::string> args = {"-c", script};
  args.insert(args.end(), params.begin(), params.end());
  return run_exec("sh", args, stdout_fd);
}

/// The start line that ExecCmd logs for `sh -c SCRIPT PARAMS...`.
inline std::string sh_start_line(const std::string& script, const std::string& params = "sh") {
  return "[INFO] Executing command: sh -c " + script + " " + params + "\n";
}

}  // namespace exec_test
