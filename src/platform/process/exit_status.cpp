// Signal names and wait-status texts, fixed here so that they do not follow the C library's locale.

#include "platform/process/exit_status.h"

#include <sys/wait.h>

#include <array>
#include <string_view>

namespace platform::process {

namespace {

// The index is the signal number, so the order matters: entry 9 is "killed". Entry 0 only keeps
// the numbering aligned and is never returned.
constexpr std::array<std::string_view, 32> kSignalNames = {
    "",
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

}  // namespace

std::string signal_name(int sig) {
  // Zero, negative numbers and those from 32 up get the numeric text: 34 gives "signal 34".
  if (sig >= 1 && static_cast<std::size_t>(sig) < kSignalNames.size()) {
    return std::string(kSignalNames[static_cast<std::size_t>(sig)]);
  }
  return "signal " + std::to_string(sig);
}

// On Linux, status 256 gives "exit status 1" and 9 gives "signal: killed"; 139 is signal 11 plus
// the core flag 128, so "signal: segmentation fault (core dumped)".
std::string wait_status_error(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return code == 0 ? std::string() : "exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signal_name(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  // A stopped or continued child's status is neither an exit nor a death, so its raw number is
  // shown.
  return "wait status " + std::to_string(status);
}

}  // namespace platform::process
