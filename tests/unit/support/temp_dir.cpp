/*
 * Makes a directory with a unique name, fills it on request and removes the whole tree at the end,
 * so whatever else a test creates inside goes too. An empty path_ marks a directory that could not
 * be made, and the destructor then does nothing.
 */
#include "temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kavrel-test-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << " failed";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // This asks about the running test, so the object must be destroyed while its test still runs,
  // as a local variable or fixture member is.
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept the failed test's directory " << path_ << "\n";
    return;
  }
  std::error_code ignored;
  // A test may have left directories without write or search permission.
  for (const auto& entry : fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored)) {
    // Links are left out because is_directory follows them, and the permission change would reach
    // a directory outside the tree. The change is made before the iterator moves on and descends
    // into the entry.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return path_ + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content, mode_t mode) const {
  const fs::path file = fs::path(path_) / name;
  fs::create_directories(file.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, before the mode is
  // set, so even a read-only mode does not hinder the writing.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  ::chmod(file.c_str(), mode);
  return file.string();
}

std::string TempDir::make_dir(const std::string& name) const {
  const fs::path dir = fs::path(path_) / name;
  fs::create_directories(dir);
  return dir.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace test_support
