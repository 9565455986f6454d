// The tool's three YAML bindings: every key of each file reaches its field, and the settings
// file is written in its line order.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "modules/module_record.h"
#include "platform/yaml/decode.h"
#include "platform/yaml/encode.h"
#include "project_file_record.h"
#include "settings/settings_record.h"

namespace {

// Decodes the settings, then encodes them again and compares the whole text, so a missing key, an
// extra one or a changed order fails.
TEST(Records, SettingsFileKeysAndLineOrder) {
  const std::string answers =
      "levels: 2\n"
      "tf_modules_dir: modules\n"
      "project_config_file: project.yaml\n"
      "root_profile: root\n";
  // mfa_session_hours as written, whatever it holds; written back as a number when it is one.
  const struct {
    // `line` is appended to the four answers, `text` is what session_hours must then hold, and
    // `written` is what encoding must give back for that line. With 010 the text stays "010" and
    // is written in quotes, so that it is not turned into the number 10; an empty text writes no
    // key at all.
    const char* line;
    const char* text;
    const char* written;
  } cases[] = {
      {"", "", ""},
      {"mfa_session_hours: 12\n", "12", "mfa_session_hours: 12\n"},
      {"mfa_session_hours: 0\n", "0", "mfa_session_hours: 0\n"},
      {"mfa_session_hours: 010\n", "010", "mfa_session_hours: \"010\"\n"},
      {"mfa_session_hours: twelve\n", "twelve", "mfa_session_hours: twelve\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    settings::SettingsFile file;
    // The record is bound to `file`, so decoding through it fills the fields checked below.
    platform::yaml::Record record = settings::settings_record(file);
    const platform::Result<> decoded = platform::yaml::decode(answers + c.line, record);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(file.settings.levels, 2);
    EXPECT_EQ(file.settings.modules_dir, "modules");
    EXPECT_EQ(file.settings.project_file, "project.yaml");
    EXPECT_EQ(file.settings.root_profile, "root");
    EXPECT_EQ(file.session_hours, c.text);
    // Declared outside the encode call because the written record is given its address, and so it
    // has to outlive that record.
    std::int64_t number = 0;
    EXPECT_EQ(platform::yaml::encode(settings::written_record(file, &number)), answers + c.written);
  }
}

// Every key carries a value that is not empty, zero or false, so a key that reaches no field
// cannot pass by matching such a default. Some fields are named unlike their keys: roam-roles
// fills `roles` and accounts-mapping fills `account_ids`. The account number is quoted in the YAML
// to make it text.
TEST(Records, ProjectFileKeys) {
  ProjectFile c;
  platform::yaml::Record record = project_file_record(c);
  const platform::Result<> decoded = platform::yaml::decode(
      "project: shop\n"
      "region: eu-west-1\n"
      "roam-roles: {dev: role-dev}\n"
      "accounts-mapping: {dev: '123'}\n"
      "use-sts: true\n"
      "encrypt-s3-state: true\n"
      "backend-init: true\n"
      "terraform-program: tofu\n"
      "state-lock: true\n"
      "check-account: true\n"
      "plan-guard: true\n"
      "plan-max-age-minutes: 90\n"
      "protected-environments: [production, staging]\n",
      record);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(c.project, "shop");
  EXPECT_EQ(c.region, "eu-west-1");
  EXPECT_EQ(c.roles, (platform::yaml::TextMap{{"dev", "role-dev"}}));
  EXPECT_EQ(c.account_ids, (platform::yaml::TextMap{{"dev", "123"}}));
  EXPECT_TRUE(c.use_sts);
  EXPECT_TRUE(c.encrypt_state);
  EXPECT_TRUE(c.backend_init);
  EXPECT_EQ(c.terraform_program, "tofu");
  EXPECT_TRUE(c.state_lock);
  EXPECT_TRUE(c.check_account);
  EXPECT_TRUE(c.plan_guard);
  EXPECT_EQ(c.plan_max_age_minutes, 90);
  EXPECT_EQ(c.protected_environments, (platform::yaml::TextList{"production", "staging"}));
  // The type name belongs to the record itself and does not depend on the decoded text.
  EXPECT_EQ(record.type_name(), "main.conf");
}

TEST(Records, TerrafileKeys) {
  std::map<std::string, modules::Module> modules;
  // Makes the record for one Module; decode_map applies it to the mapping found under a module's
  // name, here "vpc".
  const std::function<platform::yaml::Record(modules::Module&)> bind = modules::module_record;
  const platform::Result<> decoded = platform::yaml::decode_map<modules::Module>(
      "vpc:\n  source: git@example.com:vpc.git\n  version: v1.2\n", modules::kTerrafileTypeName,
      bind, &modules);
  ASSERT_TRUE(decoded) << decoded.error().text;
  // Checked before the lookups below, because operator[] would insert an empty module for a
  // missing name.
  ASSERT_EQ(modules.count("vpc"), 1u);
  EXPECT_EQ(modules["vpc"].source, "git@example.com:vpc.git");
  EXPECT_EQ(modules["vpc"].version, "v1.2");
}

}  // namespace
