#pragma once
// Which proxy, if any, a request goes through, chosen from the standard variables the way curl
// reads them, so that the transport knows when a failure is the proxy's.

#include <string>
#include <string_view>

namespace platform::aws {

/// The proxy for a request to `url` ("scheme://host[:port]/..."): https_proxy or HTTPS_PROXY for
/// https, http_proxy for http (the upper-case form is not read, as curl does not), then all_proxy
/// or ALL_PROXY; empty for a direct connection. Direct as well when no_proxy (else NO_PROXY) names
/// the host, and always for loopback (localhost, 127.0.0.0/8, ::1).
std::string proxy_for(std::string_view url);

/// Whether a no_proxy list names `host` (a name, or an IPv4 or IPv6 address without brackets):
/// entries are separated by commas or blanks; an entry "*" names every host; a name matches
/// itself and its subdomains (a leading "." is ignored), without regard to case; an address
/// matches itself, or a network written as ADDRESS/BITS.
bool no_proxy_names(std::string_view list, std::string_view host);

}  // namespace platform::aws
