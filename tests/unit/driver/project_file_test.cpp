/*
 * Checks the two halves of handling the project file: turning its YAML text into a ProjectFile,
 * and refusing combinations of Terraform keys that cannot work. The decoding cases compare either
 * the fields or the full error text. The refusal cases skip YAML, fill a ProjectFile by hand and
 * call check_terraform_keys, which ends the run by throwing platform::log::Exit after logging.
 * They therefore catch that exception and read the captured stderr.
 */
#include "project_file.h"

#include <gtest/gtest.h>

#include "platform/log.h"

namespace {

// Builds the error text for `item` under the decoder's fixed heading. A second item has to bring
// its own newline and two-space indent, as the state-lock row with two errors does.
std::string items(const std::string& item) {
  return "yaml: unmarshal errors:\n  " + item;
}

// A key that is absent, null or spelled in other case or with underscores leaves its field at the
// default, without an error. Scalars keep their written form where text is wanted, so 1.10 gives
// "1.10" and not 1.1. The quoted "-x" decodes too: refusing a leading dash is left to
// check_terraform_keys.
TEST(ProjectFile, TerraformKeys) {
  struct Case {
    std::string input;
    bool backend_init;
    std::string program;
    bool state_lock;
    std::string error;
  } cases[] = {
      {"project: shop\n", false, "", false, ""},
      {"backend-init: true\nterraform-program: tofu\nstate-lock: yes\n", true, "tofu", true, ""},
      {"backend-init: ON\nstate-lock: off\nterraform-program: /opt/tf/1.9/terraform\n", true,
       "/opt/tf/1.9/terraform", false, ""},
      {"backend-init:\nstate-lock: ~\nterraform-program:\n", false, "", false, ""},
      {"terraform-program: 1.10\n", false, "1.10", false, ""},
      {"terraform-program: \"-x\"\n", false, "-x", false, ""},
      {"backend-init: \"true\"\n", false, "", false,
       items("line 1: cannot unmarshal !!str `true` into bool")},
      {"state-lock: 1\nterraform-program: [tofu]\n", false, "", false,
       items("line 1: cannot unmarshal !!int `1` into bool\n  "
             "line 2: cannot unmarshal !!seq into string")},
      {"Backend-Init: true\nterraform_program: tofu\n", false, "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const platform::Result<ProjectFile> decoded = decode_project_file(c.input);
    // Has to stop the test on a mismatch, because the lines below read either the value or the
    // error and only one of them exists.
    ASSERT_EQ(decoded.has_value(), c.error.empty());
    if (!decoded) {
      EXPECT_EQ(decoded.error().text, c.error);
      continue;
    }
    const ProjectFile& got = *decoded;
    EXPECT_EQ(got.backend_init, c.backend_init);
    EXPECT_EQ(got.terraform_program, c.program);
    EXPECT_EQ(got.state_lock, c.state_lock);
  }
}

TEST(ProjectFile, TerraformProgramDefaultsToTerraform) {
  ProjectFile c;
  EXPECT_EQ(terraform_program(c), "terraform");
  c.terraform_program = "tofu";
  EXPECT_EQ(terraform_program(c), "tofu");
}

// A dash is refused only as the first character, so "t-f" passes and "-version" does not. Control
// characters are refused anywhere, including U+0085 in its two-byte form c2 85, while c3 a9 (é)
// shows that other non-ASCII text is accepted. The last row has a valid empty program and fails
// only because state-lock is set without backend-init.
TEST(ProjectFile, TerraformKeysThatAreRefused) {
  struct Case {
    std::string program;
    bool backend_init, state_lock, refused;
  } cases[] = {
      {"", false, false, false},
      {"tofu", true, true, false},
      {"./bin/terraform-1.9", false, false, false},
      {"t-f", false, false, false},
      {"-version", false, false, true},
      {"-", true, false, true},
      {"tofu\n", false, false, true},
      {"tf\tx", false, false, true},
      {"tf\x7f", false, false, true},
      {"tf\xc2\x85", false, false, true},
      {"caf\xc3\xa9", false, false, false},
      {"", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProjectFile project;
    project.terraform_program = c.program;
    project.backend_init = c.backend_init;
    project.state_lock = c.state_lock;
    testing::internal::CaptureStderr();
    bool refused = false;
    try {
      check_terraform_keys(project);
    } catch (const platform::log::Exit& e) {
      // An Exit with any status but 1 leaves `refused` false, so a row that expects a refusal
      // fails on it.
      refused = e.status == 1;
    }
    // Ends the capture in every pass, since GoogleTest allows only one stderr capture at a time.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(log.find("Aborting.") != std::string::npos, c.refused) << log;
  }
}

// Each refused row breaks a single rule, so the expected piece of the line shows which check
// fired. The age of -1 comes with both switches on, for instance, and an age of 30 or a list of
// environments is each enough alone to need plan-guard.
TEST(ProjectFile, PlanGuardKeysThatAreRefused) {
  struct Case {
    bool backend_init, plan_guard;
    std::int64_t max_age;
    std::vector<std::string> protected_environments;
    const char* refusal;  ///< a piece of the line, or nullptr when the keys are accepted
  } cases[] = {
      {true, true, 0, {}, nullptr},
      {true, true, 60, {"production"}, nullptr},
      {false, false, 0, {}, nullptr},
      {false, true, 0, {}, "plan-guard: true in the project file needs backend-init: true"},
      {true, true, -1, {}, "must not be negative, found -1"},
      {true, false, 30, {}, "need plan-guard: true"},
      {true, false, 0, {"production"}, "need plan-guard: true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal ? c.refusal : "accepted");
    ProjectFile project;
    project.backend_init = c.backend_init;
    project.plan_guard = c.plan_guard;
    project.plan_max_age_minutes = c.max_age;
    project.protected_environments = c.protected_environments;
    testing::internal::CaptureStderr();
    bool refused = false;
    try {
      check_terraform_keys(project);
    } catch (const platform::log::Exit& e) {
      refused = e.status == 1;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, c.refusal != nullptr) << log;
    if (c.refusal) {
      EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
    }
  }
}

}  // namespace
