#pragma once
// The check that the credentials of a run belong to the account its directory is mapped to.

#include <string>
#include <string_view>

#include "platform/aws/client_config.h"

namespace aws_access {

/// The account field of "arn:PARTITION:SERVICE:REGION:ACCOUNT:RESOURCE"; empty for anything else.
std::string arn_account(std::string_view arn);

/// Ends the run with an [ERROR] line naming both ids unless `actual` is `expected` (and when it is
/// empty: the answer named no account); logs the account that matched.
void require_account(const std::string& expected, const std::string& actual);

/// Profile path: one STS GetCallerIdentity signed with `config`'s credentials, and its account
/// checked as require_account() does. A failed request ends the run too: it never goes on
/// unchecked.
void check_caller_account(const platform::aws::ClientConfig& config, const std::string& expected);

}  // namespace aws_access
