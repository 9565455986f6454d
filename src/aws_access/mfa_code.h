#pragma once
// Where the MFA code of a run comes from: MFA_TOKEN, else the operator at the terminal.

#include <string>

#include "platform/result.h"

namespace aws_access {

/// The MFA code for `device`: `token` (the value of MFA_TOKEN) when it is not empty; else one read
/// from the controlling terminal after the prompt "MFA code for DEVICE: " (never from standard
/// input, and not echoed). Fails with its [ERROR] line, that ends the run, when there is no
/// terminal, when the answer is empty or end of input, when the terminal fails, and with the
/// interrupt line of an interrupted run when an interrupt comes while it waits.
platform::Result<std::string> mfa_code_for(const std::string& device, const std::string& token);

}  // namespace aws_access
