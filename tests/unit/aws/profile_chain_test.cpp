#include "platform/aws/profile_chain.h"

#include <gtest/gtest.h>

namespace platform::aws {
namespace {

struct PlanCase {
  const char* name;
  const char* config;
  const char* credentials;
  const char* profile;
  ChainPlan plan;
  const char* text;  ///< the chain's description when planned, else the problem
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfilePlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ProfilePlans, Resolve) {
  const PlanCase& c = GetParam();
  const Result<IniFile> config_ini = parse_ini(c.config);
  ASSERT_TRUE(config_ini) << config_ini.error().text;
  const Result<IniFile> parsed_credentials = parse_ini(c.credentials);
  ASSERT_TRUE(parsed_credentials) << parsed_credentials.error().text;
  const IniFile& credentials = *parsed_credentials;
  const ConfigFile config = config_from_ini(*config_ini, "/h/.aws/config");
  ProfileChain chain;
  std::string problem;
  ASSERT_EQ(plan_profile_chain(c.profile, config, credentials, &chain, &problem), c.plan)
      << problem;
  if (c.plan == ChainPlan::planned) {
    EXPECT_EQ(chain.description(), c.text);
  } else if (c.plan == ChainPlan::invalid) {
    EXPECT_EQ(problem, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Config, ProfilePlans,
    ::testing::Values(
        PlanCase{"RoleBeforeEverythingElse",
                 "[profile p]\nrole_arn = arn:r\nsource_profile = b\ncredential_process = x\n"
                 "sso_session = corp\naws_access_key_id = A\naws_secret_access_key = S\n"
                 "[profile b]\ncredential_process = helper\n",
                 "", "p", ChainPlan::planned,
                 "credential_process of profile b, then role arn:r (profile p)"},
        PlanCase{"SsoBeforeProcess",
                 "[profile p]\nsso_session = corp\nsso_account_id = 1\nsso_role_name = R\n"
                 "credential_process = x\n[sso-session corp]\nsso_start_url = u\nsso_region = r\n",
                 "", "p", ChainPlan::planned, "sso-session corp, account 1, role R"},
        PlanCase{"ProcessBeforeStaticKeys",
                 "[profile p]\ncredential_process = x\naws_access_key_id = A\n"
                 "aws_secret_access_key = S\n",
                 "", "p", ChainPlan::planned, "credential_process"},
        PlanCase{"StaticKeysInTheConfigFile",
                 "[default]\naws_access_key_id = A\naws_secret_access_key = S\n", "", "default",
                 ChainPlan::planned, "static keys in the config file"},
        PlanCase{"ProfileDefaultForm", "[profile default]\ncredential_process = x\n", "", "default",
                 ChainPlan::planned, "credential_process"},
        PlanCase{"SourceKeysOfTheCredentialsFileWinOverItsRole",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = b\n"
                 "[profile b]\nrole_arn = arn:b\nsource_profile = c\n",
                 "[b]\naws_access_key_id = A\naws_secret_access_key = S\n", "p", ChainPlan::planned,
                 "static keys in the credentials file of profile b, then role arn:a (profile p)"},
        PlanCase{"RoleWithItsOwnKeys",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = p\naws_access_key_id = A\n"
                 "aws_secret_access_key = S\n",
                 "", "p", ChainPlan::planned,
                 "static keys in the config file of profile p, then role arn:a (profile p)"},
        PlanCase{"BareSectionIsNoProfile", "[p]\ncredential_process = x\n", "", "p",
                 ChainPlan::not_configured, ""},
        PlanCase{"SettingsOnly", "[profile p]\nregion = eu-west-1\noutput = json\n", "", "p",
                 ChainPlan::not_configured, ""},
        PlanCase{"SourceKeysEndTheChainBeforeItsRole",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = q\n"
                 "[profile q]\nrole_arn = arn:b\nsource_profile = r\n"
                 "[profile r]\nrole_arn = arn:c\nsource_profile = q\naws_access_key_id = A\n"
                 "aws_secret_access_key = S\n",
                 "", "p", ChainPlan::planned,
                 "static keys in the config file of profile r, then role arn:b (profile q), then "
                 "role arn:a (profile p)"},
        PlanCase{"CycleThroughAProfileWithKeysElsewhere",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = q\n"
                 "[profile q]\nrole_arn = arn:b\nsource_profile = p\n",
                 "", "p", ChainPlan::invalid, "source_profile cycle: p -> q -> p"},
        PlanCase{"BothSources",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = q\ncredential_source = Ec2\n", "",
                 "p", ChainPlan::invalid,
                 "profile p: both source_profile and credential_source are set"},
        PlanCase{"OtherCredentialSource",
                 "[profile p]\nrole_arn = arn:a\ncredential_source = EcsContainer\n", "", "p",
                 ChainPlan::invalid,
                 "profile p: credential_source = EcsContainer is not supported; name a "
                 "source_profile instead"},
        PlanCase{"RoleWithoutSource", "[profile p]\nrole_arn = arn:a\n", "", "p",
                 ChainPlan::invalid, "profile p: role_arn needs a source_profile"},
        PlanCase{"SourceWithoutCredentials",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = q\n[profile q]\nregion = x\n", "",
                 "p", ChainPlan::invalid,
                 "profile q: no credentials (aws_access_key_id, credential_process, sso_session, "
                 "sso_start_url or role_arn)"},
        PlanCase{"BadDuration",
                 "[profile p]\nrole_arn = arn:a\nsource_profile = q\nduration_seconds = 1h\n"
                 "[profile q]\ncredential_process = x\n",
                 "", "p", ChainPlan::invalid,
                 "profile p: duration_seconds is not a whole number of seconds"},
        PlanCase{"SessionUrlDiffers",
                 "[profile p]\nsso_session = corp\nsso_start_url = https://other\n"
                 "sso_account_id = 1\nsso_role_name = R\n[sso-session corp]\n"
                 "sso_start_url = https://s\nsso_region = r\n",
                 "", "p", ChainPlan::invalid,
                 "profile p: sso_start_url differs from that of sso-session corp"},
        PlanCase{"LegacySsoWithoutRole",
                 "[profile p]\nsso_start_url = u\nsso_region = r\nsso_account_id = 1\n", "", "p",
                 ChainPlan::invalid, "profile p: sso_role_name is missing or empty"},
        PlanCase{"KeysWithoutSecret", "[profile p]\naws_access_key_id = A\n", "", "p",
                 ChainPlan::invalid, "profile p: aws_secret_access_key is missing or empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, SortsSectionsByKind) {
  const Result<IniFile> ini = parse_ini(
      "[default]\na = 1\n[profile   x]\nb = 2\n[sso-session s]\nc = 3\n[y]\n"
      "[profile two words]\n[profilez]\n");
  ASSERT_TRUE(ini);
  const ConfigFile config = config_from_ini(*ini, "f");
  EXPECT_NE(config.profile("default"), nullptr);
  EXPECT_NE(config.profile("x"), nullptr);
  EXPECT_NE(config.sso_session("s"), nullptr);
  EXPECT_EQ(config.profiles.size(), 2u);
  EXPECT_EQ(config.sso_sessions.size(), 1u);
}

}  // namespace
}  // namespace platform::aws
