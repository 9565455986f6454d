#include "conf.h"

#include "platform/fs.h"
#include "platform/log.h"

namespace log = platform::log;

bool decode_conf(std::string_view text, conf* out, std::string* err) {
  platform::yaml::Record r(kConfTypeName);
  r.text("project", &out->Project)
      .text("region", &out->Region)
      .text_map("roam-roles", &out->Roam_roles)
      .text_map("accounts-mapping", &out->Accounts_mapping)
      .boolean("use-sts", &out->Use_sts)
      .boolean("encrypt-s3-state", &out->Encrypt_s3_state);
  return platform::yaml::decode(text, r, err);
}

conf load_config(const std::string& project_config_file) {
  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(project_config_file), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  conf c;
  if (!decode_conf(text, &c, &err)) log::print_and_stop({err});
  return c;
}
