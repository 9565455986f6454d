// Output of modules fetched side by side: whole blocks in module order, tokens hidden.

#include "modules/module_blocks.h"

#include <gtest/gtest.h>

#include "captured_output.h"

namespace modules {
namespace {

using platform::process::Command;
using platform::process::CommandEnd;

TEST(ModuleBlocks, BlocksComeWholeInModuleOrderWhateverOrderTheyEnd) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  ModuleBlocks blocks(3);
  blocks.command(2, Command{"git", {"clone", "https://ci:S3cr3t@example.invalid/c.git", "c"}});
  blocks.command(1, Command{"git", {"fetch", "file:///srv/b.git"}});
  CommandEnd failed;
  failed.started = true;
  failed.wait_error = "exit status 128";
  failed.output = "fatal: no\npartial";
  blocks.ended(1, "git", failed);
  blocks.complete(2);
  blocks.complete(1);
  EXPECT_EQ(captured.log(), "");  // block 0 is not whole yet: nothing may pass it
  blocks.log(0, platform::log::Kind::info, "zero");
  blocks.complete(0);
  EXPECT_EQ(captured.log(),
            "[INFO] zero\n"
            "[INFO] Executing command: git fetch file:///srv/b.git\n"
            "Error waiting for Command: git, Error: exit status 128\n"
            "[INFO] Executing command: git clone https://***@example.invalid/c.git c\n");
  EXPECT_EQ(captured.out(), "fatal: no\npartial\n");
}

TEST(ModuleBlocks, AStepThatEndsShowsWhatEveryBlockHasSoFar) {
  test_support::TempDir dir;
  modules_test::CapturedOutput captured(dir);
  ModuleBlocks blocks(2);
  blocks.log(1, platform::log::Kind::info, "one");
  CommandEnd never;
  never.start_error = "exec: \"git\": executable file not found in $PATH";
  blocks.ended(0, "git", never);
  blocks.flush_all();
  EXPECT_EQ(
      captured.log(),
      "Error starting Command: git, Error: exec: \"git\": executable file not found in $PATH\n"
      "Error waiting for Command: git, Error: exec: not started\n"
      "[INFO] one\n");
}

TEST(ModuleBlocks, SourcesAreShownWithoutTheirUserInformation) {
  const struct {
    std::string source;
    std::string shown;
  } cases[] = {
      {"https://ci:S3cr3tT0ken@example.invalid/net.git", "https://***@example.invalid/net.git"},
      {"--git-dir=/cache/net.git", "--git-dir=/cache/net.git"},
      {"git@example.invalid:infra/net.git", "git@example.invalid:infra/net.git"},
      {"/srv/git/net.git", "/srv/git/net.git"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_source(c.source), c.shown) << c.source;
}

}  // namespace
}  // namespace modules
