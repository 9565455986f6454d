#include "aws_access/mfa_code.h"

#include "platform/log.h"
#include "platform/process/exit_status.h"
#include "platform/process/terminal_prompt.h"

namespace aws_access {
namespace log = platform::log;
namespace process = platform::process;

namespace {

/// The failure of the question: an [ERROR] line with `fmt` filled with `args`.
tl::unexpected<platform::Error> unanswered(std::string_view fmt, const log::Operands& args = {}) {
  return platform::fail("[ERROR] " + log::format(fmt, args));
}

}  // namespace

platform::Result<std::string> mfa_code_for(const std::string& device, const std::string& token) {
  if (!token.empty()) return token;
  std::string code;
  // The device comes from the environment: its control characters are escaped like a log line's.
  const std::string prompt = "MFA code for " + log::Operand(device).shown() + ": ";
  const process::PromptOutcome asked = process::read_secret_line(prompt, &code);
  switch (asked.end) {
    case process::PromptEnd::answered:
      if (!code.empty()) return code;
      return unanswered("No MFA code was entered. Aborting.\n");
    case process::PromptEnd::end_of_input:
      return unanswered("No MFA code was entered. Aborting.\n");
    case process::PromptEnd::no_terminal:
      return unanswered(
          "An MFA code is needed for %s: set `MFA_TOKEN` in your environment, or run "
          "kavrel from a terminal to be asked for it. Aborting.\n",
          {device});
    case process::PromptEnd::interrupted:
      return unanswered("Interrupted by signal: %s. Aborting.\n",
                        {process::signal_name(asked.signal)});
    case process::PromptEnd::failed:
      break;
  }
  return unanswered("Unable to read the MFA code from the terminal: %s. Aborting.\n",
                    {asked.error});
}

}  // namespace aws_access
