#include "platform/process/exit_status.h"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SignalName, TableAndNumbersBeyondIt) {
  struct Case {
    int sig;
    std::string name;
  };
  for (const Case& c :
       {Case{1, "hangup"}, Case{2, "interrupt"}, Case{3, "quit"}, Case{9, "killed"},
        Case{13, "broken pipe"}, Case{15, "terminated"}, Case{16, "stack fault"},
        Case{19, "stopped (signal)"}, Case{23, "urgent I/O condition"}, Case{31, "bad system call"},
        Case{32, "signal 32"}, Case{64, "signal 64"}, Case{0, "signal 0"}}) {
    SCOPED_TRACE(c.sig);
    EXPECT_EQ(platform::process::signal_name(c.sig), c.name);
  }
}

TEST(WaitStatusError, ExitStatusesAndSignals) {
  constexpr int kCoreDumped = 0x80;  // the WCOREDUMP bit of a wait status
  struct Case {
    int status;
    std::string error;
  };
  for (const Case& c :
       {Case{0, ""}, Case{3 << 8, "exit status 3"}, Case{255 << 8, "exit status 255"},
        Case{SIGKILL, "signal: killed"}, Case{SIGINT, "signal: interrupt"},
        Case{SIGSEGV | kCoreDumped, "signal: segmentation fault (core dumped)"},
        Case{40, "signal: signal 40"}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(platform::process::wait_status_error(c.status), c.error);
  }
}

}  // namespace
