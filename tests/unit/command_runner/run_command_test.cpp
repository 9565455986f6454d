/*
 * Runs real children, mostly shell scripts, through run_command and checks its result, the stop
 * status, the relayed output and the log. run_sh builds the sh -c arguments and hands them to
 * run_exec, which points standard output and the log at files for one call and turns a thrown Exit
 * into stop_status. Two tables cover relayed lines and programs that cannot be started; single
 * tests cover arguments, volume, closed or inherited pipes, signals and scarce descriptors. Tests
 * that change the descriptor limit put it back before they end, since it belongs to the whole test
 * process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner/run_command.h"
#include "run_command_test_support.h"

namespace {

using run_command_test::run_exec;
using run_command_test::run_sh;
using run_command_test::sh_start_line;
using test_support::TempDir;

struct RelayCase {
  const char* name;
  std::string script;
  std::string output;
};

class RelayedOutput : public testing::TestWithParam<RelayCase> {};

TEST_P(RelayedOutput, ReachesStandardOutputAsWholeLines) {
  const RelayCase& c = GetParam();
  run_command_test::CommandRun run = run_sh(c.script);
  EXPECT_TRUE(run.result);
  EXPECT_FALSE(run.stop_status);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.log, sh_start_line(c.script)) << "only the start line is logged";
}

// A carriage return goes only where the line ends: x CR CR y CR without a line feed keeps the
// inner two, loses the last and gains a line feed. The bytes case passes the length 4 because the
// string would otherwise stop at its zero byte. With standard input at its end, cat returns at
// once and read fails with 1.
INSTANTIATE_TEST_SUITE_P(
    Table, RelayedOutput,
    testing::Values(
        RelayCase{"CarriageReturnBeforeLineFeed", "printf 'a\\r\\nb'", "a\nb\n"},
        RelayCase{"Nothing", "true", ""},
        RelayCase{"StandardError", "echo to-stderr >&2", "to-stderr\n"},
        RelayCase{"EmptyLines", "printf '\\n\\n'", "\n\n"},
        RelayCase{"LoneCarriageReturns", "printf 'x\\r\\ry\\r'", "x\r\ry\n"},
        RelayCase{"BytesUnchanged", "printf '\\377\\000z\\n'", std::string("\xff\x00z\n", 4)},
        RelayCase{"StandardInputIsAtEnd", "cat; read line; echo read=$?", "read=1\n"},
        RelayCase{"LastLinesBeforeExit", "echo one; echo two >&2; exec true", "one\ntwo\n"}),
    [](const testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

TEST(RunCommand, ArgumentsReachTheChildOneForOne) {
  // After -c and the script, sh takes "zero" as $0 and the rest as $@. The brackets show that "a
  // b" stays one argument, the empty one survives and "*" is not expanded. The log joins with
  // single spaces, so the empty argument leaves two spaces in a row.
  std::vector<std::string> args = {"-c", "printf '[%s]' \"$0\" \"$@\"", "zero", "a b", "", "*"};
  run_command_test::CommandRun run = run_exec("sh", args);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "[zero][a b][][*]\n");
  EXPECT_EQ(run.log, "[INFO] Executing command: sh -c printf '[%s]' \"$0\" \"$@\" zero a b  *\n");
}

TEST(RunCommand, ArgumentZeroIsTheNameAsPassed) {
  // The kernel separates the arguments in cmdline with zero bytes; turning them into newlines
  // makes the first line argument zero.
  run_command_test::CommandRun run =
      run_exec("sh", {"-c", "tr '\\0' '\\n' < /proc/$$/cmdline | head -n 1"});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "sh\n") << "not the path found on PATH";
}

TEST(RunCommand, FailingChildIsReportedAfterAllItsOutput) {
  std::string script = "echo before; echo on-stderr >&2; exit 3";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_FALSE(run.result);
  EXPECT_FALSE(run.stop_status);
  // The order of the two streams is left open: each line must be present, and the total of 17
  // bytes rules out anything more.
  EXPECT_NE(run.output.find("before\n"), std::string::npos);
  EXPECT_NE(run.output.find("on-stderr\n"), std::string::npos);
  EXPECT_EQ(run.output.size(), std::string("before\non-stderr\n").size());
  EXPECT_EQ(run.log,
            sh_start_line(script) + "Error waiting for Command: sh, Error: exit status 3\n");
}

TEST(RunCommand, ChildEndedBySignal) {
  std::string script = "echo dying; kill -KILL $$";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.output, "dying\n");
  EXPECT_EQ(run.log,
            sh_start_line(script) + "Error waiting for Command: sh, Error: signal: killed\n");
}

struct StartFailure {
  const char* name;
  std::string program;  // relative to the test's directory when it holds no "/"
  std::string error;    // with DIR for that directory
};

class StartFailures : public testing::TestWithParam<StartFailure> {};

TEST_P(StartFailures, LogTheStartAndTheWaitLine) {
  TempDir dir;
  // One file has a first line that names an interpreter but no execute bit; the other has the bit
  // but is neither a script with such a line nor a binary. They fail with different errors.
  dir.write("not-executable", "#!/bin/sh\n", 0644);
  dir.write("no-interpreter", "just text\n", 0755);
  std::string program = GetParam().program;
  // Dropping only the three letters keeps the slash, so "DIR/missing" becomes the directory's path
  // followed by "/missing".
  if (program.rfind("DIR/", 0) == 0) program = dir.path() + program.substr(3);
  std::string error = GetParam().error;
  // Only the first DIR is replaced, which is enough because no error in the table holds more than
  // one.
  if (std::size_t at = error.find("DIR"); at != std::string::npos) error.replace(at, 3, dir.path());

  run_command_test::CommandRun run = run_exec(program, {"x"});
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.log, "[INFO] Executing command: " + program + " x\n" +
                         "Error starting Command: " + program + ", Error: " + error + "\n" +
                         "Error waiting for Command: " + program + ", Error: exec: not started\n");
}

// A name without a slash is looked up on PATH and appears quoted in the error, with a tab written
// as \t. A name with a slash is executed directly and appears as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailures,
    testing::Values(
        StartFailure{"NotOnPath", "kavrel-no-such-program",
                     "exec: \"kavrel-no-such-program\": executable file not found in $PATH"},
        StartFailure{"NameQuoted", "no\tsuch",
                     "exec: \"no\\tsuch\": executable file not found in $PATH"},
        StartFailure{"MissingPath", "DIR/missing",
                     "fork/exec DIR/missing: no such file or directory"},
        StartFailure{"NoExecuteBit", "DIR/not-executable",
                     "fork/exec DIR/not-executable: permission denied"},
        StartFailure{"NotAProgram", "DIR/no-interpreter",
                     "fork/exec DIR/no-interpreter: exec format error"}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

TEST(RunCommand, ChildRunsInAProcessGroupOfItsOwn) {
  // The fifth field of stat is the process group. It must equal the shell's own pid and differ
  // from the test's group, passed as $1; "sh" fills $0.
  run_command_test::CommandRun run = run_sh(
      "read pid comm state ppid pgrp rest < /proc/$$/stat; "
      "[ \"$pgrp\" = \"$$\" ] && [ \"$pgrp\" != \"$1\" ] && echo own",
      {"sh", std::to_string(::getpgrp())});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "own\n");
}

TEST(RunCommand, MegabytesOnBothStreamsAtOnce) {
  std::string line = "0123456789012345678901234567890123456789012345678901234567890123456789";
  // Each stream carries 100000 lines of 72 bytes, about 7.2 MB and far more than a pipe holds. The
  // shell keeps both pipes open while it waits, so a relay that read one stream to its end before
  // the other would hang.
  std::string script =
      "(yes O" + line + " | head -n 100000) & yes E" + line + " | head -n 100000 >&2; wait";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_TRUE(run.result);
  std::istringstream lines(run.output);
  int out_lines = 0, err_lines = 0, other = 0;
  for (std::string got; std::getline(lines, got);) {
    if (got == "O" + line) {
      ++out_lines;
    } else if (got == "E" + line) {
      ++err_lines;
    } else {
      ++other;
    }
  }
  EXPECT_EQ(out_lines, 100000);
  EXPECT_EQ(err_lines, 100000);
  EXPECT_EQ(other, 0) << "no line torn or mixed";
}

TEST(RunCommand, LongLinesAreRelayedWholeBesideTheOtherStream) {
  // Standard output carries one line of 1 MiB and then 70000 bytes without a line feed, while 200
  // short lines arrive on standard error. A short line put inside a long one would spoil both
  // counts.
  std::string script =
      "(i=0; while [ $i -lt 200 ]; do echo short; i=$((i+1)); done) >&2 & "
      "head -c 1048576 /dev/zero | tr '\\0' x; echo; head -c 70000 /dev/zero | tr '\\0' y; wait";
  run_command_test::CommandRun run = run_sh(script);
  EXPECT_TRUE(run.result);
  std::istringstream lines(run.output);
  int shorts = 0;
  std::vector<std::string> long_lines;
  for (std::string got; std::getline(lines, got);) {
    if (got == "short") {
      ++shorts;
    } else {
      long_lines.push_back(got);
    }
  }
  EXPECT_EQ(shorts, 200);
  ASSERT_EQ(long_lines.size(), 2u);
  EXPECT_EQ(long_lines[0], std::string(1048576, 'x'));
  EXPECT_EQ(long_lines[1], std::string(70000, 'y')) << "the unterminated last line as well";
}

TEST(RunCommand, ClosedStandardOutputDoesNotBlockTheChildNorFailTheStep) {
  TempDir dir;
  int fds[2];
  // The read end is closed before the run, so writes to this standard output fail with a broken
  // pipe.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  std::string marker = dir.file("finished");
  // The 200000 lines make 1000000 bytes, more than a pipe holds by default, so the child reaches
  // the marker only if its output is still drained after the write error.
  std::string script = "yes line | head -n 200000; echo more >&2; : > \"$1\"";
  run_command_test::CommandRun run = run_sh(script, {"sh", marker}, fds[1]);
  ::close(fds[1]);
  EXPECT_TRUE(run.result) << "the result follows the child";
  EXPECT_FALSE(run.stop_status);
  EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << "the child ran to its end";
  // The write error is logged once, however many lines could not be written.
  EXPECT_EQ(run.log,
            sh_start_line(script, "sh " + marker) +
                "Error writing output of Command: sh, Error: write /dev/stdout: broken pipe\n");
}

TEST(RunCommand, DescendantHoldingThePipesDoesNotKeepTheCallWaiting) {
  // The background subshell inherits both pipes and holds them for three seconds. A call that
  // waited for their end would also have relayed "late".
  run_command_test::CommandRun run = run_sh("(sleep 3; echo late) & echo early");
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.output, "early\n");
}

TEST(RunCommand, SignalDispositionsAndMaskAreRestored) {
  struct sigaction before_int, before_pipe, after_int, after_pipe;
  // With a null new action or set, these calls only read the current state.
  sigaction(SIGINT, nullptr, &before_int);
  sigaction(SIGPIPE, nullptr, &before_pipe);
  sigset_t before_mask, after_mask;
  sigprocmask(SIG_BLOCK, nullptr, &before_mask);

  run_command_test::CommandRun run = run_sh("echo hi");
  ASSERT_TRUE(run.result);

  sigaction(SIGINT, nullptr, &after_int);
  sigaction(SIGPIPE, nullptr, &after_pipe);
  sigprocmask(SIG_BLOCK, nullptr, &after_mask);
  EXPECT_EQ(after_int.sa_handler, before_int.sa_handler);
  EXPECT_EQ(after_pipe.sa_handler, before_pipe.sa_handler);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE}) {
    EXPECT_EQ(sigismember(&after_mask, sig), sigismember(&before_mask, sig)) << sig;
  }
}

/// The standard signals (1 to 31) in a signal-set line of /proc/PID/status, e.g. "SigIgn:".
/// Only the standard signals count: the C library keeps real-time signals of its own, whose
/// state is not the tool's.
unsigned long long standard_signals(const std::string& status, const std::string& key) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    // The value after the key is hexadecimal, with the lowest bit for signal 1, so the mask keeps
    // bits 0 to 30. SIGPIPE, signal 13, is 0x1000.
    if (line.rfind(key, 0) == 0)
      return std::stoull(line.substr(key.size()), nullptr, 16) & 0x7fffffffULL;
  }
  // Without this failure the 0 below would pass for an empty signal set.
  ADD_FAILURE() << "no " << key;
  return 0;
}

TEST(RunCommand, ChildStartsWithTheToolsDispositionsAndAnEmptyMask) {
  // The tool ignores SIGPIPE and blocks the interrupts while the child runs; the child sees
  // neither.
  unsigned long long own_ignored =
      standard_signals(test_support::read_file("/proc/self/status"), "SigIgn:");
  // exec puts cat in the shell's place, so /proc/self describes the very process that was started;
  // exec keeps its mask and ignored signals.
  run_command_test::CommandRun run = run_sh("exec cat /proc/self/status");
  EXPECT_TRUE(run.result);
  EXPECT_EQ(standard_signals(run.output, "SigBlk:"), 0u);
  EXPECT_EQ(standard_signals(run.output, "SigIgn:"), own_ignored);
}

TEST(RunCommand, FailingPpollEndsTheRelayAndTheChildIsStillWaitedFor) {
  // The child lowers the tool's descriptor limit to 0, below the pipe that ppoll watches, which
  // makes ppoll fail with EINVAL; it then interrupts the tool, which forwards the signal without
  // ppoll. The trap puts the limit back before the child ends.
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The colon after the value makes prlimit change the soft limit only. The hard limit stays, so
  // the trap can raise the soft one again without privileges.
  std::string script =
      "exec 2>/dev/null; trap 'sleep 0.5; prlimit --pid $PPID --nofile=$1:; exit 5' INT; "
      "prlimit --pid $PPID --nofile=0: && kill -INT $PPID; sleep 10 & wait $!";
  std::string soft = std::to_string(limit.rlim_cur);
  run_command_test::CommandRun run = run_sh(script, {"sh", soft});
  struct rlimit after;
  ::getrlimit(RLIMIT_NOFILE, &after);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  // The limit was read before the test restored it itself, so this value shows what the child's
  // trap did.
  EXPECT_EQ(after.rlim_cur, limit.rlim_cur) << "the child put the limit back";
  EXPECT_EQ(run.stop_status, 1);
  EXPECT_EQ(run.log, sh_start_line(script, "sh " + soft) +
                         "Error relaying output of Command: sh, Error: ppoll: invalid argument\n"
                         "Error waiting for Command: sh, Error: exit status 5\n"
                         "[ERROR] Interrupted by signal: interrupt. Aborting.\n");
}

/// Leaves exactly `free_fds` descriptors free for the process, by filling every gap below the
/// highest open descriptor and lowering the soft limit; puts all back when it goes.
class DescriptorScarcity {
 public:
  // With 0, 1, 2 and 5 open and free_fds 3, it fills 3 and 4 and sets the limit to 9, leaving 6, 7
  // and 8. Descriptors from 1024 up are not looked at.
  explicit DescriptorScarcity(int free_fds) {
    ::getrlimit(RLIMIT_NOFILE, &old_limit_);
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
    }
    for (int fd = 0; fd < highest; ++fd) {
      // open returns the lowest free number, which is this fd because the gaps below it are
      // already filled.
      if (::fcntl(fd, F_GETFD) < 0) fillers_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    struct rlimit scarce = old_limit_;
    scarce.rlim_cur = static_cast<rlim_t>(highest) + 1 + free_fds;
    ::setrlimit(RLIMIT_NOFILE, &scarce);
  }
  ~DescriptorScarcity() {
    ::setrlimit(RLIMIT_NOFILE, &old_limit_);
    for (int fd : fillers_) ::close(fd);
  }

 private:
  struct rlimit old_limit_;
  std::vector<int> fillers_;
};

TEST(RunCommand, PipesThatCannotBeMadeAreReportedAndNothingStarts) {
  // These are the output file, the log file and the saved copy of standard output.
  constexpr int kCaptureFds = 3;  // what run_exec opens for the capture
  const std::string no_pipe = "pipe2: too many open files";
  const std::string start = sh_start_line("echo started");
  const std::string not_started = "Error waiting for Command: sh, Error: exec: not started\n";
  struct Case {
    int spare_fds;
    std::string log;
  };
  // A pipe takes two descriptors. With none to spare both pipes fail and both are reported; with
  // two the first succeeds and only the one for standard error fails.
  for (const Case& c :
       {Case{0, start + "Error creating StdoutPipe for Command: sh, Error: " + no_pipe + "\n" +
                    "Error creating StderrPipe for Command: sh, Error: " + no_pipe + "\n" +
                    not_started},
        Case{2, start + "Error creating StderrPipe for Command: sh, Error: " + no_pipe + "\n" +
                    not_started}}) {
    SCOPED_TRACE(c.spare_fds);
    // Declared outside the block so that the limit is back to normal before the checks run.
    run_command_test::CommandRun run;
    {
      DescriptorScarcity scarcity(kCaptureFds + c.spare_fds);
      run = run_sh("echo started");
    }
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.log, c.log);
  }
}

}  // namespace
