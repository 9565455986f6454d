/*
 * Turns a module's source into the URL for git, and that URL into a folder name for the cache. The
 * readable part of the name is lossy, so the digest of the unshortened URL is what tells
 * repositories apart.
 */
#include "modules/git_source.h"

#include <cstdint>
#include <cstdio>

#include "platform/env.h"
#include "platform/fs.h"

namespace modules {

namespace {

bool is_local_path(const std::string& source) {
  if (source.find("://") != std::string::npos) return false;
  const std::size_t colon = source.find(':');
  // A colon after the first slash is part of a path: "./a:b" is local, while "host:a/b" is remote.
  return colon == std::string::npos || source.find('/') < colon;
}

/// FNV-1a: the cache name only has to tell URLs apart; two sharing a repository would be harmless,
/// since commits are looked up by their own id.
std::uint64_t digest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  // Read as unsigned, a byte above 127 hashes the same whether or not the platform's char is
  // signed.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::string fetch_url(const std::string& source) {
  if (source.empty() || !is_local_path(source)) return source;
  const std::string absolute = platform::fs::absolute_path(source);
  if (absolute.empty()) return source;
  std::string url = "file://";
  for (char c : absolute) url += c == '%' ? std::string("%25") : std::string(1, c);
  return url;
}

std::string cache_root() {
  std::string base = platform::env::get("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored like an unset one, so the cache does not depend on the
  // working directory.
  if (base.empty() || base[0] != '/') {
    const std::string home = platform::env::get("HOME");
    if (home.empty()) return {};
    base = home + "/.cache";
  }
  return platform::fs::clean_path(base + "/kavrel/git");
}

std::string cache_repo_name(const std::string& url) {
  std::string tail = url;
  while (!tail.empty() && tail.back() == '/') tail.pop_back();
  if (tail.size() > 4 && tail.compare(tail.size() - 4, 4, ".git") == 0)
    tail.resize(tail.size() - 4);
  const std::size_t cut = tail.find_last_of("/:");
  if (cut != std::string::npos) tail.erase(0, cut + 1);
  std::string name;
  for (char c : tail) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (keep && name.size() < 48) name += c;
  }
  while (!name.empty() && name[0] == '.') name.erase(0, 1);
  // Sixteen hexadecimal digits, padded with zeros, and the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest(url)));
  return (name.empty() ? std::string("repo") : name) + "-" + hex + ".git";
}

}  // namespace modules
