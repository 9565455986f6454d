#include "platform/process/path_lookup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using test_support::TempDir;

/// Sets PATH (or unsets it for nullopt) and the working directory for one test, and puts both back.
class PathAndDirectory {
 public:
  PathAndDirectory(const std::optional<std::string>& path, const std::string& directory) {
    char* cwd = ::getcwd(nullptr, 0);
    old_cwd_ = cwd;
    std::free(cwd);
    env_.assign("PATH", path);
    EXPECT_EQ(::chdir(directory.c_str()), 0);
  }
  ~PathAndDirectory() { EXPECT_EQ(::chdir(old_cwd_.c_str()), 0); }

 private:
  test_support::ScopedEnv env_;
  std::string old_cwd_;
};

struct LookCase {
  const char* name;
  std::optional<std::string> path;  // DIR stands for the test's directory
  std::string program;
  std::optional<std::string> found;  // nullopt: not found; DIR as above
};

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

class LookPath : public testing::TestWithParam<LookCase> {};

TEST_P(LookPath, FindsTheFirstExecutableCandidate) {
  TempDir dir;
  dir.write("tool", "#!/bin/sh\n", 0755);
  dir.write("group-only", "#!/bin/sh\n", 0010);
  dir.write("plain", "text\n", 0644);
  ::mkdir(dir.file("a-directory").c_str(), 0755);
  ::mkdir(dir.file("sub").c_str(), 0755);
  dir.write("sub/tool", "#!/bin/sh\n", 0755);
  dir.write("sub/a-directory", "#!/bin/sh\n", 0755);
  ::symlink("tool", dir.file("link").c_str());
  ::symlink("sub", dir.file("dir-link").c_str());
  const LookCase& c = GetParam();

  std::optional<std::string> search;
  if (c.path) search = with_dir(*c.path, dir.path());
  PathAndDirectory setting(search, dir.path());
  const platform::Result<std::string> found = platform::process::look_path(c.program);
  if (c.found) {
    EXPECT_EQ(found, with_dir(*c.found, dir.path()));
  } else {
    EXPECT_EQ(found,
              platform::fail("exec: \"" + c.program + "\": executable file not found in $PATH"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LookPath,
    testing::Values(LookCase{"InEntry", "DIR", "tool", "DIR/tool"},
                    LookCase{"EntriesInOrder", "DIR/sub:DIR", "tool", "DIR/sub/tool"},
                    LookCase{"MissingEntrySkipped", "/kavrel-none:DIR", "tool", "DIR/tool"},
                    LookCase{"CandidateCleaned", "DIR//sub/..//", "tool", "DIR/tool"},
                    LookCase{"AnyExecuteBit", "DIR", "group-only", "DIR/group-only"},
                    LookCase{"NoExecuteBit", "DIR", "plain", std::nullopt},
                    LookCase{"DirectorySkipped", "DIR:DIR/sub", "a-directory",
                             "DIR/sub/a-directory"},
                    LookCase{"LinkFollowed", "DIR", "link", "DIR/link"},
                    LookCase{"LinkToDirectory", "DIR", "dir-link", std::nullopt},
                    LookCase{"EmptyEntryIsCurrentDirectory", "/kavrel-none::", "tool", "tool"},
                    LookCase{"DotEntry", ".", "tool", "tool"},
                    LookCase{"EmptyPath", "", "tool", std::nullopt},
                    LookCase{"UnsetPath", std::nullopt, "tool", std::nullopt},
                    LookCase{"EmptyName", "DIR", "", std::nullopt},
                    LookCase{"SlashNotSearched", "DIR/sub", "./tool", "./tool"},
                    LookCase{"SlashTakenAsGiven", "DIR", "sub/missing", "sub/missing"}),
    [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

TEST(LookPathError, QuotesTheName) {
  TempDir dir;
  PathAndDirectory setting(dir.path(), dir.path());
  EXPECT_EQ(platform::process::look_path("tab\there \"q\""),
            platform::fail("exec: \"tab\\there \\\"q\\\"\": executable file not found in $PATH"));
}

}  // namespace
