#pragma once
// A fresh directory per test, removed when the test passes and kept (its path printed) when it
// fails, so that what the test left behind can be looked at.

#include <sys/types.h>

#include <string>

namespace test_support {

class TempDir {
 public:
  /// Creates kavrel-test-XXXXXX under the system's temp directory ($TMPDIR or /tmp).
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path()/name, whether or not it exists.
  std::string file(const std::string& name) const;
  /// Writes `content` to path()/name (parent directories created) with permission bits `mode`;
  /// returns the file's path.
  std::string write(const std::string& name, const std::string& content, mode_t mode = 0644) const;
  /// Creates the directory path()/name with its parents; returns its path.
  std::string make_dir(const std::string& name) const;

 private:
  std::string path_;
};

/// The whole content of the file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace test_support
