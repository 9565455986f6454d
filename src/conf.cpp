#include "conf.h"

#include "platform/fs.h"
#include "platform/log.h"

namespace log = platform::log;

namespace {

/// C0 controls, DEL, and the C1 controls in their UTF-8 form (C2 80 to C2 9F).
bool holds_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool decode_conf(std::string_view text, conf* out, std::string* err) {
  platform::yaml::Record r(kConfTypeName);
  r.text("project", &out->Project)
      .text("region", &out->Region)
      .text_map("roam-roles", &out->Roam_roles)
      .text_map("accounts-mapping", &out->Accounts_mapping)
      .boolean("use-sts", &out->Use_sts)
      .boolean("encrypt-s3-state", &out->Encrypt_s3_state)
      .boolean("backend-init", &out->Backend_init)
      .text("terraform-program", &out->Terraform_program)
      .boolean("state-lock", &out->State_lock);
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

std::string terraform_program(const conf& c) {
  return c.Terraform_program.empty() ? std::string("terraform") : c.Terraform_program;
}

void check_terraform_keys(const conf& c) {
  if (!c.Terraform_program.empty() && c.Terraform_program[0] == '-') {
    log::printf_and_stop(
        "[ERROR] terraform-program %q in the project file begins with \"-\" and would be read as "
        "an option. Name a program on PATH or give a path. Aborting.",
        {c.Terraform_program});
  }
  if (holds_control_character(c.Terraform_program)) {
    log::printf_and_stop(
        "[ERROR] terraform-program %q in the project file holds a control character. Name a "
        "program on PATH or give a path. Aborting.",
        {c.Terraform_program});
  }
  if (c.State_lock && !c.Backend_init) {
    log::print_and_stop(
        {"[ERROR] state-lock: true in the project file needs backend-init: true: the remote state "
         "of the default command set (Terraform 0.7-0.8) has no locking. Set backend-init: true "
         "(Terraform 1.10 or later, or OpenTofu 1.10 or later) or remove state-lock. Aborting."});
  }
}
