// The Terraform actions return the line their first failure ends the run with, and stop there.

#include "terraform/actions.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/log.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

namespace terraform {
namespace {

/// Runs each case in a temp directory of its own (the actions remove files of the working
/// directory), with the log going nowhere.
class ActionsTest : public ::testing::Test {
 protected:
  // The old working directory is held as an open descriptor before the process leaves it, so
  // TearDown can return without knowing its path.
  void SetUp() override {
    saved_cwd_.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(saved_cwd_.valid());
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    null_.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    platform::log::set_output_fd_for_tests(null_.get());
  }
  void TearDown() override {
    // The log must leave null_ here, because the member closes its descriptor when the fixture is
    // destroyed after TearDown.
    platform::log::set_output_fd_for_tests(STDERR_FILENO);
    // Moving out comes before dir_ is destroyed, so the process is not left standing in a removed
    // directory.
    EXPECT_EQ(::fchdir(saved_cwd_.get()), 0);
  }

  test_support::TempDir dir_;
  platform::UniqueFd saved_cwd_;
  platform::UniqueFd null_;
};

// The programs false and true take Terraform's place: the first fails every command, the second
// succeeds at every command without doing anything. The line returned therefore shows which step
// was the first to fail.
TEST_F(ActionsTest, EachActionFailsWithItsLine) {
  struct Case {
    const char* name;
    const char* program;
    bool backend_init;
    std::function<platform::Result<>(const TerraformOptions&)> action;
    std::string line;
  };
  // true reports a successful init but writes no backend record, so the check after init finds the
  // file missing. The bucket in this text is the one set in the options below.
  const std::string no_record =
      "[ERROR] Remote state is not in the bucket b-tfstate: Terraform left no readable backend "
      "record (open .terraform/terraform.tfstate: no such file or directory). The templates "
      "declare no backend \"s3\" block, so Terraform keeps the state on this machine. Add "
      "terraform { backend \"s3\" {} } to a .tf file of this directory and run again. Aborting.";
  // The rows show how far each action gets. With false, plan ends at the module fetch; with true
  // it passes that step and ends at the missing backend record. Outputs and remote state share one
  // line because setting up the state is where both end.
  const Case cases[] = {
      {"remote state", "false", false, setup_remote_state,
       "[INFO] Remote state failed to be set up. Aborting.\n"},
      {"outputs stop at the remote state", "false", false, show_outputs,
       "[INFO] Remote state failed to be set up. Aborting.\n"},
      {"plan stops at the module fetch", "false", true, plan,
       "[ERROR] Failed to fetch Terraform modules. Aborting."},
      {"apply", "false", false, apply, "[ERROR] Failed to apply Terraform plan. Aborting."},
      {"init without an s3 backend", "true", true, setup_remote_state, no_record},
      {"plan after init without an s3 backend", "true", true, plan, no_record},
  };
  // The options are built anew for each case, so nothing carries over from one action to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerraformOptions options;
    options.program = c.program;
    options.backend_init = c.backend_init;
    options.state.bucket = "b-tfstate";
    const platform::Result<> result = c.action(options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.line);
  }
}

}  // namespace
}  // namespace terraform
