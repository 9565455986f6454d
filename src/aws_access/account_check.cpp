/*
 * Asks STS who a run's credentials belong to and compares the answer with the expected account.
 * Failures travel back as results carrying a finished message, so nothing here ends the run
 * itself. arn_account stands apart: it is pure string parsing and takes no part in that check.
 */
#include "aws_access/account_check.h"

#include "platform/aws/sts.h"
#include "platform/log.h"

namespace aws_access {
namespace log = platform::log;
namespace aws = platform::aws;

std::string arn_account(std::string_view arn) {
  // arn : partition : service : region : account : resource
  std::size_t start = 0;
  // Each pass skips one field: "arn:aws:iam::123456789012:role/x" moves start to 4, 8, 12 (empty
  // region), then 13, where the account begins.
  for (int field = 0; field < 4; ++field) {
    const std::size_t colon = arn.find(':', start);
    if (colon == std::string_view::npos) return "";
    if (field == 0 && arn.substr(0, colon) != "arn") return "";
    start = colon + 1;
  }
  // A fifth colon must close the account; colons inside the resource are not looked at.
  const std::size_t end = arn.find(':', start);
  if (end == std::string_view::npos) return "";
  return std::string(arn.substr(start, end - start));
}

platform::Result<> require_account(const std::string& expected, const std::string& actual) {
  // Tested before the comparison, otherwise an empty expected id would match an empty answer.
  if (actual.empty()) {
    return platform::fail(
        "[ERROR] Account check failed: the answer of AWS names no account. "
        "Aborting.\n");
  }
  if (actual == expected) {
    log::info("Account check: the credentials belong to account %s.\n", {actual});
    return {};
  }
  return platform::fail(
      log::format("[ERROR] Account check failed: the directory is mapped to account %s, but the "
                  "credentials belong to account %s. Aborting.\n",
                  {expected, actual}));
}

platform::Result<CallerIdentity> check_caller_account(const aws::ClientConfig& config,
                                                      const std::optional<std::string>& expected) {
  aws::StsClient sts(config);
  const aws::AwsResult<aws::CallerIdentity> identity = sts.get_caller_identity();
  if (!identity) {
    return platform::fail(log::format(
        "[ERROR] Account check failed: unable to get the caller identity: %v\nAborting.\n",
        {log::Error{identity.error().text()}}));
  }
  CallerIdentity caller{identity->account, identity->arn};
  // With no expected account, even an empty account id is returned unchecked.
  if (expected) {
    if (platform::Result<> matched = require_account(*expected, caller.account_id); !matched) {
      return tl::unexpected(matched.error());
    }
  }
  return caller;
}

}  // namespace aws_access
