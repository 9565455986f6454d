/*
 * Starts real programs through spawn_child and judges each child by what the kernel reports about
 * it and by its output. launch_of builds the request, drain collects what the child writes into a
 * pipe, and status_field or a string stream picks single facts out of that text. The first test
 * puts the process into ToolState's signal state before launching, so that what a child inherits
 * can be told from what is reset. Tests that drain must first close their own write end, because a
 * pipe reaches its end when no writer is left.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace platform::process {
namespace {

/// Everything readable from `fd` until its end.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    // Waiting in poll keeps the EAGAIN retry below from spinning when the descriptor is
    // non-blocking. The poll result is not looked at, since the read that follows tells the same.
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 10000);
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input and any other read error both end the loop with the text gathered so far.
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

/// The value of `key:` in a /proc/PID/status text, as a number in base `base`.
unsigned long long status_field(const std::string& status, const std::string& key, int base) {
  // The newline in front ties the key to the start of a line, so the very first line of a text
  // matches only when the caller has put a newline before it.
  std::size_t at = status.find("\n" + key + ":");
  // A missing field gives a number with all bits set, which fails the comparisons with zero
  // instead of passing for an empty mask.
  if (at == std::string::npos) return ~0ULL;
  // The 2 covers the newline and the colon: for "PPid" the value starts 6 characters after the
  // match. stoull skips the blanks before the number and stops at the end of its line.
  return std::stoull(status.substr(at + key.size() + 2), nullptr, base);
}

unsigned long long signal_bit(int sig) {
  // Signals count from 1 and bits from 0, so SIGHUP (1) is mask 0x1 and SIGPIPE (13) is 0x1000.
  return 1ULL << (sig - 1);
}

// Its body does not matter: it exists so that a signal can be caught rather than ignored or left
// at its default.
void on_signal(int) {}

/// The tool's own signal state and descriptors while a child is started, restored afterwards.
class ToolState {
 public:
  static constexpr int kStrayFd = 57;

  // Sets up one signal for each way of inheriting. The blocked mask (SIGUSR1) and ignored signals
  // (SIGHUP, SIGPIPE) survive exec unless they are reset, while a caught one (SIGUSR2) falls back
  // to its default at exec.
  ToolState() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction handle = {};
    handle.sa_handler = on_signal;
    ::sigaction(SIGHUP, &ignore, &old_hup_);
    ::sigaction(SIGPIPE, &ignore, &old_pipe_);
    ::sigaction(SIGUSR2, &handle, &old_usr2_);
    ::dup2(STDERR_FILENO, kStrayFd);  // without close-on-exec
  }
  ~ToolState() {
    ::close(kStrayFd);
    ::sigaction(SIGHUP, &old_hup_, nullptr);
    ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    ::sigaction(SIGUSR2, &old_usr2_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  sigset_t old_mask_;
  struct sigaction old_hup_, old_pipe_, old_usr2_;
};

// Both output streams go to the same descriptor, so error messages and normal output arrive in one
// text. SIGPIPE is the one signal named for resetting, which is what sets it apart from the
// equally ignored SIGHUP.
ChildLaunch launch_of(const std::string& path, std::vector<std::string> args, int out_fd) {
  ChildLaunch launch;
  launch.path = path;
  launch.argv0 = path;
  launch.args = std::move(args);
  launch.stdout_fd = out_fd;
  launch.stderr_fd = out_fd;
  sigemptyset(&launch.default_signals);
  sigaddset(&launch.default_signals, SIGPIPE);
  return launch;
}

TEST(SpawnChild, StartsInItsOwnGroupWithAClearMaskTheNamedDefaultsAndNoStrayDescriptor) {
  ToolState tool;
  OutputPipe out = make_output_pipe().value();
  // The kernel resolves this path inside cat itself, so it exists only if cat holds descriptor 57.
  const std::string stray = "/proc/self/fdinfo/" + std::to_string(ToolState::kStrayFd);
  ChildLaunch launch =
      launch_of("/bin/cat", {"/proc/self/status", "/proc/self/stat", stray}, out.write.get());
  const Result<pid_t> spawned = spawn_child(launch);
  ASSERT_TRUE(spawned) << spawned.error().text;
  const pid_t pid = *spawned;
  out.write.reset();
  // The output is read to its end before waitpid, so a child that fills the pipe cannot block
  // while the parent waits for it. The added newline lets status_field match the first line too.
  const std::string seen = "\n" + drain(out.read.get());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // cat could not open the tool's stray descriptor: the child never had it.
  EXPECT_EQ(WEXITSTATUS(status), 1) << seen;
  EXPECT_NE(seen.find(stray + ": No such file or directory"), std::string::npos) << seen;

  EXPECT_EQ(status_field(seen, "PPid", 10), static_cast<unsigned long long>(::getpid()));
  // SIGUSR1 was blocked in the parent at the launch, so an empty mask shows that it was cleared on
  // the way.
  EXPECT_EQ(status_field(seen, "SigBlk", 16), 0u) << seen;
  const unsigned long long ignored = status_field(seen, "SigIgn", 16);
  EXPECT_EQ(ignored & signal_bit(SIGHUP), signal_bit(SIGHUP)) << "ignored, not named: kept";
  EXPECT_EQ(ignored & signal_bit(SIGPIPE), 0u) << "named: back to its default";
  EXPECT_EQ(ignored & signal_bit(SIGUSR2), 0u);

  // /proc/self/stat: "PID (cat) STATE PPID PGRP ..."
  std::istringstream stat(seen.substr(seen.find(") ") + 2));
  // The first ") " is found in the stat line: in the status text before it, a state such as "R
  // (running)" has a newline after the parenthesis.
  std::string state;
  long ppid = 0, pgrp = 0;
  stat >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, pid);
}

TEST(SpawnChild, JoinsTheGroupItIsGiven) {
  OutputPipe first = make_output_pipe().value();
  OutputPipe second = make_output_pipe().value();
  // sleep keeps the leader alive while the second child starts, because a process can join only a
  // group that exists.
  const pid_t leader = spawn_child(launch_of("/bin/sleep", {"5"}, first.write.get())).value();
  ChildLaunch join = launch_of("/bin/cat", {"/proc/self/stat"}, second.write.get());
  join.process_group = leader;
  const pid_t member = spawn_child(join).value();
  second.write.reset();
  const std::string stat_text = drain(second.read.get());
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  ::waitpid(member, nullptr, 0);
  std::istringstream stat(stat_text.substr(stat_text.find(") ") + 2));
  std::string state;
  long ppid = 0, pgrp = 0;
  stat >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, leader);
}

struct ExecFailure {
  const char* name;
  std::string path;   // relative paths are below the test's temp directory
  pid_t group;        // the group to join: 1 is one of another session, which setpgid refuses
  const char* error;  // the errno text after "fork/exec PATH: "
};

class SpawnChildFailure : public ::testing::TestWithParam<ExecFailure> {};

TEST_P(SpawnChildFailure, IsReportedAsTheErrorItWas) {
  const ExecFailure& c = GetParam();
  test_support::TempDir dir;
  // Without any execute bit, exec is refused even for root.
  dir.write("plain", "#!/bin/sh\n", 0644);
  // An empty path takes the relative branch, since index 0 of an empty string reads as the null
  // character. The Directory case thereby names the temp directory itself.
  const std::string path = c.path[0] == '/' ? c.path : dir.path() + "/" + c.path;

  OutputPipe out = make_output_pipe().value();
  ChildLaunch launch = launch_of(path, {}, out.write.get());
  launch.process_group = c.group;
  // Comparing the whole Result checks in one step that the launch failed and that the text is
  // exact.
  EXPECT_EQ(spawn_child(launch), platform::fail("fork/exec " + path + ": " + c.error));
  // The failed child has been waited for: nothing of it is left to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// The last argument names each instance after its case, so the names must differ and be valid in a
// gtest test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnChildFailure,
    ::testing::Values(ExecFailure{"Missing", "/nonexistent/tool", 0, "no such file or directory"},
                      ExecFailure{"NotExecutable", "plain", 0, "permission denied"},
                      ExecFailure{"Directory", "", 0, "permission denied"},
                      ExecFailure{"GroupOfAnotherSession", "/bin/true", 1,
                                  "operation not permitted"}),
    [](const ::testing::TestParamInfo<ExecFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::process
