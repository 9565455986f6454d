#pragma once
// The pieces of STS AssumeRole that tests look at: the parameter checks and the form body.

#include <string>
#include <string_view>

#include "platform/aws/clients.h"
#include "platform/aws/error.h"

namespace platform::aws {

/// The checks made before signing, in this order: DurationSeconds at least 900, RoleArn at least
/// 20 bytes, RoleSessionName at least 2, SerialNumber at least 9 and TokenCode at least 6 when
/// sent. False with the InvalidParameter error when any fails.
bool check_assume_role_input(const AssumeRoleInput& input, Error* err);

/// Form encoding: letters, digits and "-_.~" stay, a blank is "+", other bytes "%XX".
std::string form_encode(std::string_view s);

/// The form body: Action, DurationSeconds, RoleArn, RoleSessionName, SerialNumber and TokenCode
/// when sent, Version=2011-06-15; sorted by name.
std::string assume_role_form(const AssumeRoleInput& input);

}  // namespace platform::aws
