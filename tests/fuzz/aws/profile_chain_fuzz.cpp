// Fuzzes the planning of a config-file profile: any config text (the first half of the input)
// and credentials text (the second) either plans a chain, refuses it with a reason, or finds no
// such profile; source_profile loops always end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/aws/profile_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto config_ini = platform::aws::parse_ini(input.substr(0, size / 2));
  if (!config_ini) return 0;
  const auto parsed_credentials = platform::aws::parse_ini(input.substr(size / 2));
  if (!parsed_credentials) return 0;
  const platform::aws::IniFile& credentials = *parsed_credentials;
  const platform::aws::ConfigFile config = platform::aws::config_from_ini(*config_ini, "config");
  for (const char* profile : {"default", "p", "a"}) {
    platform::aws::ProfileChain chain;
    std::string problem;
    const auto plan =
        platform::aws::plan_profile_chain(profile, config, credentials, &chain, &problem);
    if (plan == platform::aws::ChainPlan::invalid && problem.empty()) __builtin_trap();
    if (plan == platform::aws::ChainPlan::planned && chain.description().empty()) __builtin_trap();
  }
  return 0;
}
