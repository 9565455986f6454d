#pragma once
// Where the locked module fetch gets a source from: the URL handed to git, and the per-user cache
// of bare repositories that keeps fetched commits between runs.

#include <string>

namespace modules {

/// The URL git fetches `source` from. A local path (no "scheme://", and no "host:" before the
/// first "/") becomes a file:// URL of its absolute path, since git ignores --depth for a plain
/// path; "%" is written "%25" there, as git decodes such URLs. Anything else is left unchanged.
std::string fetch_url(const std::string& source);

/// The cache of bare repositories: $XDG_CACHE_HOME/kavrel/git when XDG_CACHE_HOME is an absolute
/// path, else $HOME/.cache/kavrel/git. Empty when neither can be had.
std::string cache_root();

/// The file name of the cache repository for `url` below cache_root(): the URL's last component
/// (letters, digits, "-", "_" and "." kept) and a digest of the whole URL, with ".git".
std::string cache_repo_name(const std::string& url);

}  // namespace modules
