// Jobs of commands side by side in one process group: the parallel limit, output collected whole
// per command, one process group for all, the stop once a job fails, and interrupts that reach
// each running command exactly once.

#include "platform/process/child_group.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using platform::process::Command;
using platform::process::CommandEnd;
using test_support::TempDir;

/// Runs its shell scripts one after another and keeps how each ended.
class ScriptJob : public platform::process::Job {
 public:
  explicit ScriptJob(std::vector<std::string> scripts) : scripts_(std::move(scripts)) {}

  bool next(const CommandEnd* last, Command* command) override {
    if (last != nullptr) ends.push_back(*last);
    if (ends.size() == scripts_.size() || (last != nullptr && !last->succeeded())) return false;
    *command = Command{"sh", {"-c", scripts_[ends.size()]}};
    return true;
  }

  std::vector<CommandEnd> ends;

 private:
  std::vector<std::string> scripts_;
};

std::vector<platform::process::Job*> pointers(std::vector<std::unique_ptr<ScriptJob>>& jobs) {
  std::vector<platform::process::Job*> all;
  all.reserve(jobs.size());
  for (auto& job : jobs) all.push_back(job.get());
  return all;
}

TEST(ChildGroup, RunsEachJobInOrderWithAtMostTheLimitAtOnceInOneGroup) {
  TempDir dir;
  // Each command notes itself while it runs; the most seen at once must not pass the limit.
  const std::string running = dir.make_dir("running");
  const std::string track = "touch " + running + "/$$; ls " + running + " | wc -l >> " +
                            dir.file("counts") + "; sleep 0.1; rm " + running + "/$$; ";
  std::vector<std::unique_ptr<ScriptJob>> jobs;
  jobs.reserve(6);
  for (int i = 0; i < 6; ++i) {
    jobs.push_back(std::make_unique<ScriptJob>(
        std::vector<std::string>{track + "echo first " + std::to_string(i) + "; echo to-stderr >&2",
                                 track + "ps -o pgid= -p $$ | tr -d ' '"}));
  }
  const auto end = platform::process::run_jobs(pointers(jobs), 3, [] { return true; });
  EXPECT_EQ(end.interrupt, 0);
  EXPECT_EQ(end.error, "");
  std::string group;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(jobs[i]->ends.size(), 2u);
    EXPECT_TRUE(jobs[i]->ends[0].succeeded());
    EXPECT_EQ(jobs[i]->ends[0].output, "first " + std::to_string(i) + "\nto-stderr\n");
    if (i == 0) group = jobs[i]->ends[1].output;
    EXPECT_EQ(jobs[i]->ends[1].output, group);
  }
  EXPECT_NE(group, std::to_string(::getpgrp()) + "\n");
  for (char c : test_support::read_file(dir.file("counts"))) {
    if (c != '\n') {
      EXPECT_LE(c - '0', 3);
    }
  }
}

TEST(ChildGroup, AFailureStopsTheStartOfFurtherCommandsAndReportsHowItEnded) {
  std::vector<std::unique_ptr<ScriptJob>> jobs;
  jobs.push_back(std::make_unique<ScriptJob>(std::vector<std::string>{"echo failing; exit 3"}));
  jobs.push_back(std::make_unique<ScriptJob>(std::vector<std::string>{"sleep 0.2", "echo later"}));
  jobs.push_back(std::make_unique<ScriptJob>(std::vector<std::string>{"echo never"}));
  bool failed = false;
  std::vector<platform::process::Job*> all = pointers(jobs);
  // The first job's failure is seen before the second job's first command ends.
  auto keep_starting = [&] {
    failed = failed || (!jobs[0]->ends.empty() && !jobs[0]->ends[0].succeeded());
    return !failed;
  };
  const auto end = platform::process::run_jobs(all, 2, keep_starting);
  EXPECT_EQ(end.interrupt, 0);
  ASSERT_EQ(jobs[0]->ends.size(), 1u);
  EXPECT_EQ(jobs[0]->ends[0].wait_error, "exit status 3");
  EXPECT_EQ(jobs[0]->ends[0].output, "failing\n");
  ASSERT_EQ(jobs[1]->ends.size(), 1u);  // it still hears of its running command's end
  EXPECT_TRUE(jobs[1]->ends[0].succeeded());
  EXPECT_TRUE(jobs[2]->ends.empty());
}

TEST(ChildGroup, ACommandThatCannotStartEndsAtOnce) {
  std::vector<std::unique_ptr<ScriptJob>> jobs;
  jobs.push_back(std::make_unique<ScriptJob>(std::vector<std::string>{"true"}));
  struct Missing : platform::process::Job {
    bool next(const CommandEnd* last, Command* command) override {
      if (last != nullptr) {
        end = *last;
        return false;
      }
      *command = Command{"kavrel-test-no-such-program", {}};
      return true;
    }
    CommandEnd end;
  } missing;
  std::vector<platform::process::Job*> all = {&missing, jobs[0].get()};
  platform::process::run_jobs(all, 1, [] { return true; });
  EXPECT_FALSE(missing.end.started);
  EXPECT_EQ(missing.end.start_error,
            "exec: \"kavrel-test-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(jobs[0]->ends.at(0).succeeded());
}

TEST(ChildGroup, AnInterruptReachesEveryRunningCommandOnceAndStartsNothingMore) {
  // Three commands count what they get; the first asks for the tool (this test) to be sent one
  // once all three are running.
  TempDir dir;
  const std::string ready = dir.make_dir("ready");
  auto counting = [&](int i, bool asks) {
    std::string s = "exec 2>/dev/null; n=0; trap 'n=$((n+1))' INT; touch " + ready + "/" +
                    std::to_string(i) + "; ";
    if (asks) {
      s += "while [ $(ls " + ready + " | wc -l) -lt 3 ]; do sleep 0.02; done; kill -INT $PPID; ";
    }
    s += "i=0; while [ $n -lt 1 ] && [ $i -lt 100 ]; do sleep 0.05 & wait $!; i=$((i+1)); done; "
         "sleep 0.3 & wait $!; echo \"got $n\"";
    return s;
  };
  std::vector<std::unique_ptr<ScriptJob>> jobs;
  jobs.reserve(4);
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(
        std::make_unique<ScriptJob>(std::vector<std::string>{counting(i, i == 0), "echo never"}));
  }
  jobs.push_back(std::make_unique<ScriptJob>(std::vector<std::string>{"echo never"}));
  const auto end = platform::process::run_jobs(pointers(jobs), 3, [] { return true; });
  EXPECT_EQ(end.interrupt, SIGINT);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(jobs[i]->ends.size(), 1u) << i;
    EXPECT_EQ(jobs[i]->ends[0].output, "got 1\n") << i;
  }
  EXPECT_TRUE(jobs[3]->ends.empty());
}

}  // namespace
