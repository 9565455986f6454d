// What run_relayed reports of a child: how it ended, a stop and continue on the way, and output
// that could not be written. The log lines run_command makes of the report are tested with
// run_command.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/child_run.h"
#include "temp_dir.h"

namespace platform::process {
namespace {

using test_support::TempDir;

/// A run of `sh -c SCRIPT sh` with the tool's standard output on `stdout_fd`.
RunReport run_sh_to(int stdout_fd, const std::string& script) {
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(stdout_fd, STDOUT_FILENO);
  RunReport report = run_relayed("sh", {"-c", script, "sh"});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return report;
}

/// The report, and what reached standard output.
struct Relayed {
  RunReport report;
  std::string output;
};

Relayed run_sh(const std::string& script) {
  TempDir dir;
  const std::string path = dir.file("stdout");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  Relayed run{run_sh_to(fd, script), {}};
  ::close(fd);
  run.output = test_support::read_file(path);
  return run;
}

/// Every field but the ones a case sets stays empty.
void expect_only_wait_error(const RunReport& report, const std::string& wait_error) {
  EXPECT_TRUE(report.started);
  EXPECT_EQ(report.stdout_pipe_error, "");
  EXPECT_EQ(report.stderr_pipe_error, "");
  EXPECT_EQ(report.start_error, "");
  EXPECT_EQ(report.relay_error, "");
  EXPECT_EQ(report.write_errno, 0);
  EXPECT_EQ(report.interrupt, 0);
  EXPECT_EQ(report.wait_error, wait_error);
}

TEST(RunReport, HowTheChildEnded) {
  struct Case {
    const char* script;
    const char* output;
    const char* wait_error;
  } cases[] = {
      {"echo out; echo err >&2", "out\nerr\n", ""},
      {"echo out; exit 3", "out\n", "exit status 3"},
      {"exit 255", "", "exit status 255"},
      {"echo dying; kill -KILL $$", "dying\n", "signal: killed"},
      {"kill -TERM $$", "", "signal: terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const Relayed run = run_sh(c.script);
    expect_only_wait_error(run.report, c.wait_error);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(RunReport, StopAndContinueOfTheChildAloneAreNoFailure) {
  // The child stops itself with SIGSTOP, which the runner leaves to whoever sent it; a subshell
  // of it keeps continuing it until it is gone. The run then goes on to the child's own end.
  const Relayed run = run_sh(
      "(while kill -CONT $$ 2>/dev/null; do sleep 0.1; done) & kill -STOP $$; echo resumed; "
      "exit 4");
  expect_only_wait_error(run.report, "exit status 4");
  EXPECT_EQ(run.output, "resumed\n");
}

TEST(RunReport, OutputThatCannotBeWrittenIsReportedAndTheChildRunsToItsEnd) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  const std::string marker = dir.file("finished");
  const RunReport report =
      run_sh_to(fds[1], "yes line | head -n 100000; echo more >&2; : > " + marker);
  ::close(fds[1]);
  EXPECT_TRUE(report.started);
  EXPECT_EQ(report.write_errno, EPIPE);
  EXPECT_EQ(report.wait_error, "");
  EXPECT_EQ(report.relay_error, "");
  EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << "the child ran to its end";
}

TEST(RunReport, ProgramThatIsNotFoundIsNotStarted) {
  const RunReport report = run_relayed("kavrel-no-such-program", {});
  EXPECT_FALSE(report.started);
  EXPECT_EQ(report.start_error,
            "exec: \"kavrel-no-such-program\": executable file not found in $PATH");
  EXPECT_EQ(report.wait_error, "");
}

}  // namespace
}  // namespace platform::process
