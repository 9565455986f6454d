#pragma once
// Asking the operator for a secret on the controlling terminal: the question goes to the terminal
// and the answer comes from it, never through the standard streams, which may carry a pipeline's
// data.

#include <string>
#include <string_view>

namespace platform::process {

/// How a prompt ended.
enum class PromptEnd {
  answered,      ///< *answer holds the line typed, without its line end (it may be empty)
  no_terminal,   ///< the process has no controlling terminal (or /dev/tty cannot be opened)
  end_of_input,  ///< the terminal gave end of input before a line end
  interrupted,   ///< an interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT) came: `signal` holds it
  failed,        ///< reading or setting up the terminal failed: `error` says why
};

/// How a prompt ended, with the interrupt or the reason where the end has one. The answer itself
/// is written in place into the caller's string, so that no moved-from copy of a secret is left.
struct PromptOutcome {
  PromptEnd end = PromptEnd::answered;
  int signal = 0;     ///< with PromptEnd::interrupted: the interrupt that came
  std::string error;  ///< with PromptEnd::failed: why
};

/// Writes `prompt` to /dev/tty and reads one line from it with echo off, then restores the
/// terminal's settings and ends the line the operator could not see. An answer longer than 1 KiB
/// is cut there (the rest of its line is read and dropped). The interrupt signals are caught
/// while it waits (the signal policy of signal_policy.h), so an interrupt ends the wait with the
/// terminal restored instead of ending the process. Ctrl-Z (SIGTSTP) stops the process as it stops
/// any foreground job, with the terminal's settings restored and what was typed dropped; once
/// resumed in the foreground (a job resumed in the background stops again) the question is asked
/// again. Nothing it reads is written anywhere.
PromptOutcome read_secret_line(std::string_view prompt, std::string* answer);

/// As read_secret_line, but the answer shows as it is typed: for a confirmation the operator
/// should see, such as a name typed back.
PromptOutcome read_terminal_line(std::string_view prompt, std::string* answer);

}  // namespace platform::process
