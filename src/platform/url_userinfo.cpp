#include "platform/url_userinfo.h"

#include <optional>
#include <vector>

namespace platform::url {
namespace {

struct Span {
  std::size_t begin;
  std::size_t end;  ///< the "@" that ends the user information
};

/// Where the user information of `url` lies, if it has any.
std::optional<Span> userinfo_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  const std::size_t begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", begin), url.size());
  const std::string_view authority = url.substr(begin, authority_end - begin);
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) return Span{begin, begin + at};
  // A password holding "/", "?" or "#" ends the authority early for a URL parser, but it is
  // still the password: the user information runs to the last "@" before the host.
  // "host:port" before a path that holds an "@" is no user information.
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view after_colon = authority.substr(colon + 1);
  if (!after_colon.empty() && after_colon.find_first_not_of("0123456789") == std::string_view::npos)
    return std::nullopt;
  at = url.find('@', authority_end);
  if (at == std::string_view::npos) return std::nullopt;
  for (;;) {
    const std::size_t host_end = std::min(url.find_first_of("/?#", at + 1), url.size());
    const std::size_t next = url.find('@', at + 1);
    if (next == std::string_view::npos || next >= host_end) break;
    at = next;
  }
  return Span{begin, at};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void replace_all(std::string* text, std::string_view secret) {
  if (secret.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t found; (found = text->find(secret, from)) != std::string::npos;) {
    out.append(*text, from, found - from);
    out += "***";
    from = found + secret.size();
  }
  if (from == 0) return;
  out.append(*text, from);
  *text = std::move(out);
}

}  // namespace

std::string without_userinfo(std::string_view url) {
  const std::optional<Span> span = userinfo_of(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->begin)) + "***" + std::string(url.substr(span->end));
}

std::string hide_userinfo(std::string_view text, std::string_view url) {
  std::string out(text);
  const std::optional<Span> span = userinfo_of(url);
  if (!span) return out;
  const std::string_view userinfo = url.substr(span->begin, span->end - span->begin);
  // A token may stand alone as the user name, so the whole user information counts as secret.
  std::vector<std::string> secrets = {std::string(userinfo), percent_decoded(userinfo)};
  if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
    const std::string_view password = userinfo.substr(colon + 1);
    secrets.emplace_back(password);
    secrets.push_back(percent_decoded(password));
  }
  // The whole first, so that what is left for the password alone is only its other spellings.
  for (const std::string& secret : secrets) replace_all(&out, secret);
  return out;
}

}  // namespace platform::url
