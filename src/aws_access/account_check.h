#pragma once
// The check that the credentials of a run belong to the account its directory is mapped to.

#include <string>
#include <string_view>

#include <optional>

#include "aws_access/session.h"
#include "platform/aws/client_config.h"

namespace aws_access {

/// The account field of "arn:PARTITION:SERVICE:REGION:ACCOUNT:RESOURCE"; empty for anything else.
std::string arn_account(std::string_view arn);

/// Ends the run with an [ERROR] line naming both ids unless `actual` is `expected` (and when it is
/// empty: the answer named no account); logs the account that matched.
void require_account(const std::string& expected, const std::string& actual);

/// Profile path: one STS GetCallerIdentity signed with `config`'s credentials, and its account
/// checked as require_account() does when `expected` is set. A failed request ends the run too: it
/// never goes on unchecked. Returns whom the credentials belong to.
CallerIdentity check_caller_account(const platform::aws::ClientConfig& config,
                                    const std::optional<std::string>& expected);

}  // namespace aws_access
