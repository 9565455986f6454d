/*
 * Loads the project file into a conf and checks its Terraform keys. Decoding goes through the
 * record of conf_record(), and reading or decoding errors end the run in load_config(). The key
 * checks are a separate step that load_config() does not make, so the caller has to run them.
 */
#include "conf.h"

#include "conf_record.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace log = platform::log;

namespace {

/// C0 controls, DEL and the C1 controls; bytes that are not UTF-8 are not characters here.
bool holds_control_character(std::string_view s) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = platform::text::decode_utf8(s, &cp);
    // The bytes C2 85 decode to U+0085 and count as a control character, while a lone 85 does not
    // decode and is stepped over as one byte, which keeps the loop moving.
    if (n != 0 && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return true;
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return false;
}

}  // namespace

bool decode_conf(std::string_view text, conf* out, std::string* err) {
  // The record points at the fields of the conf, so decoding fills them directly.
  platform::yaml::Record r = conf_record(*out);
  return platform::yaml::decode(text, r, err);
}

conf load_config(const std::string& project_config_file) {
  std::string text, err;
  if (!platform::fs::read_file(platform::fs::absolute_path(project_config_file), &text, &err)) {
    log::println_and_stop({"[ERROR] File does not exist or not accessible: ", log::Error{err}});
  }
  conf c;
  if (!decode_conf(text, &c, &err)) log::print_and_stop({log::Error{err}});
  return c;
}

std::string terraform_program(const conf& c) {
  return c.Terraform_program.empty() ? std::string("terraform") : c.Terraform_program;
}

// An empty program name passes both name checks, since terraform_program() replaces it. Only the
// first problem found is reported, because each one ends the run.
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
