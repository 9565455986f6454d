#pragma once
// The check that the credentials of a run belong to the account its directory is mapped to.

#include <string>
#include <string_view>

#include <optional>

#include "aws_access/session.h"
#include "platform/aws/client_config.h"
#include "platform/result.h"

namespace aws_access {

/// The account field of "arn:PARTITION:SERVICE:REGION:ACCOUNT:RESOURCE"; empty for anything else.
std::string arn_account(std::string_view arn);

/// Fails with an [ERROR] line naming both ids, that ends the run, unless `actual` is `expected`
/// (and when it is empty: the answer named no account); logs the account that matched.
platform::Result<> require_account(const std::string& expected, const std::string& actual);

/// Profile path: one STS GetCallerIdentity signed with `config`'s credentials, and its account
/// checked as require_account() does when `expected` is set. A failed request fails too: the run
/// never goes on unchecked. Returns whom the credentials belong to.
platform::Result<CallerIdentity> check_caller_account(const platform::aws::ClientConfig& config,
                                                      const std::optional<std::string>& expected);

}  // namespace aws_access
