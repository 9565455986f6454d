#include "platform/process/captured_run.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace platform::process {
namespace {

CapturedRun shell(const std::string& script, std::size_t limit = 1024,
                  std::chrono::milliseconds time = std::chrono::seconds(10)) {
  return run_captured("/bin/sh", "sh", {"-c", script}, limit, time);
}

TEST(CapturedRun, KeepsStandardOutputAndTheExitStatus) {
  CapturedRun run = shell("printf 'a\\nb'; read x && echo got-input; exit 3");
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.output, "a\nb");  // standard input is /dev/null
  EXPECT_EQ(run.wait_error, "exit status 3");
  EXPECT_FALSE(run.timed_out || run.too_large);

  run = shell("kill -TERM $$");
  EXPECT_EQ(run.wait_error, "signal: terminated");
}

TEST(CapturedRun, StopsAtTheOutputLimit) {
  CapturedRun run = shell("head -c 5000 /dev/zero; sleep 30", 4096);
  EXPECT_TRUE(run.too_large);
  EXPECT_LE(run.output.size(), 4096u);
  EXPECT_TRUE(run.wait_error.empty());
}

TEST(CapturedRun, KillsTheGroupAtTheTimeLimit) {
  test_support::TempDir dir;
  const std::string marker = dir.file("late");
  // The grandchild holds the pipe open; it is killed with the rest of the group.
  CapturedRun run = shell("(sleep 2; touch " + marker + ") & echo started; sleep 30", 1024,
                          std::chrono::milliseconds(300));
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.output, "started\n");
  ::sleep(3);
  EXPECT_TRUE(test_support::read_file(marker).empty());
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST(CapturedRun, ReportsAFailedStart) {
  CapturedRun run =
      run_captured("/nonexistent/helper", "helper", {}, 1024, std::chrono::seconds(1));
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.start_error, "fork/exec /nonexistent/helper: no such file or directory");
}

}  // namespace
}  // namespace platform::process
