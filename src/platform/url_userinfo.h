#pragma once
// The user name and password a URL may carry ("scheme://user:password@host/..."), hidden wherever
// the URL, or a text that repeats it, is shown.

#include <string>
#include <string_view>

namespace platform::url {

/// `url` with its user name and password replaced by "***", so that it can be shown. The password
/// may hold any character: where the part before the first "/", "?" or "#" has a ":" not followed
/// by a port number, and no "@", but an "@" follows, the password is taken to hold that character,
/// and the user information runs to the last "@" before the host.
std::string without_userinfo(std::string_view url);

/// `text` (a message that may repeat `url`, such as a library's error text) with every occurrence
/// of the user information of `url` and of its password, each as written and percent-decoded,
/// replaced by "***". `text` is returned unchanged when `url` carries no user information.
std::string hide_userinfo(std::string_view text, std::string_view url);

}  // namespace platform::url
