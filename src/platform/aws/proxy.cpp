/*
 * Picks a proxy for a URL from environment variables, then drops it when the host is loopback or
 * named by the no_proxy list. Both exclusions go through the same list matcher, which parses the
 * host once and tries the entries in turn until one fits. A host that parses as an address is
 * compared by its leading bits, any other host by name suffix.
 */
#include "platform/aws/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "platform/env.h"
#include "platform/text.h"

namespace platform::aws {
namespace {

/// The first non-empty one of the variables.
std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::string value = env::get(name); !value.empty()) return value;
  }
  return std::string();
}

/// An address in network byte order; `size` is 4 or 16, 0 when `text` is no address.
struct Address {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

Address parse_address(const std::string& text) {
  Address a;
  if (::inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) {
    a.size = 4;
  } else if (::inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) {
    a.size = 16;
  }
  return a;
}

/// Whether the first `bits` bits of two addresses of one family agree.
bool same_network(const Address& a, const Address& b, std::size_t bits) {
  // Addresses of different families differ in size, so they never agree. The bound on bits keeps
  // the compare inside the bytes that were filled: /33 on an IPv4 address gives false.
  if (a.size != b.size || bits > a.size * 8) return false;
  const std::size_t whole = bits / 8;
  if (std::memcmp(a.bytes.data(), b.bytes.data(), whole) != 0) return false;
  // With all 128 bits compared there is no next byte to read. A /12 has one whole byte and a mask
  // of 0xf0 for the second.
  if (bits % 8 == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - bits % 8));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool entry_names(std::string_view entry, std::string_view host, const Address& host_address) {
  if (entry == "*") return true;
  if (host_address.size != 0) {
    std::string address(entry);
    std::size_t bits = host_address.size * 8;
    if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
      address = std::string(entry.substr(0, slash));
      const std::string_view digits = entry.substr(slash + 1);
      // Three digits are enough for 128 and keep the sum small; 999 passes here and is refused by
      // same_network.
      if (digits.empty() || digits.size() > 3) return false;
      bits = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        bits = bits * 10 + static_cast<std::size_t>(c - '0');
      }
    }
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    return same_network(parse_address(address), host_address, bits);
  }
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  const std::string name = text::ascii_lower(host);
  const std::string wanted = text::ascii_lower(entry);
  if (name == wanted) return true;
  // The dot check keeps "example.com" from matching "badexample.com", and the size test keeps its
  // index from wrapping below zero.
  return name.size() > wanted.size() && name.ends_with(wanted) &&
         name[name.size() - wanted.size() - 1] == '.';
}

/// The host of "scheme://[userinfo@]host[:port]/...", without brackets or port.
std::string_view host_of(std::string_view url) {
  if (const std::size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
  }
  // The path goes first, so that an '@' in it is not taken for the end of the userinfo.
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos)
    url.remove_prefix(at + 1);
  // For "[::1]:8080" the ']' is at 4, so 3 characters are kept: "::1".
  if (!url.empty() && url.front() == '[') return url.substr(1, url.find(']') - 1);
  return url.substr(0, url.find(':'));
}

}  // namespace

bool no_proxy_names(std::string_view list, std::string_view host) {
  const Address host_address = parse_address(std::string(host));
  std::size_t start = 0;
  // end is at most list.size(), so the last step sets start past it and ends the loop; the gap in
  // "a, b" gives an empty entry, which is skipped.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find_first_of(", \t", start), list.size());
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && entry_names(entry, host, host_address)) return true;
    start = end + 1;
  }
  return false;
}

std::string proxy_for(std::string_view url) {
  const std::string scheme = text::ascii_lower(url.substr(0, url.find("://")));
  const std::string proxy =
      scheme == "https" ? first_set({"https_proxy", "HTTPS_PROXY"}) : first_set({"http_proxy"});
  std::string chosen = proxy.empty() ? first_set({"all_proxy", "ALL_PROXY"}) : proxy;
  if (chosen.empty()) return chosen;
  const std::string_view host = host_of(url);
  if (no_proxy_names("localhost,127.0.0.0/8,::1", host)) return std::string();
  if (no_proxy_names(first_set({"no_proxy", "NO_PROXY"}), host)) return std::string();
  return chosen;
}

}  // namespace platform::aws
