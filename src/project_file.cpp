/*
 * Loads the project file and checks its terraform settings. load_project_file reads the text and
 * passes it to decode_project_file, which fills a ProjectFile through a record bound to its
 * fields. A failed read or decode is logged and ends the run, so callers of load_project_file get
 * no error to handle. check_terraform_keys is a separate step that loading does not perform, so a
 * caller has to run it before acting on the settings.
 */
#include "project_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/yaml/decode.h"
#include "project_file_record.h"

namespace log = platform::log;

namespace {

/// C0 controls, DEL and the C1 controls; bytes that are not UTF-8 are not characters here.
bool holds_control_character(std::string_view s) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t n = platform::text::decode_utf8(s, &cp);
    // Works on decoded characters because a byte such as 0x85 may be part of a longer character;
    // only U+0085 itself, encoded as C2 85, is a control.
    if (n != 0 && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return true;
    // An undecodable byte is skipped singly, so the loop still advances.
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return false;
}

/// Whether `path` names nothing: no such file, or a component on the way is not a folder.
bool is_missing(const std::string& path) {
  struct stat st;
  // errno has meaning only once stat has failed, hence the order. Other failures, such as denied
  // permission, do not count as missing.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

platform::Result<ProjectFile> decode_project_file(std::string_view text) {
  ProjectFile decoded;
  // The record's bindings are pointers, so decoded has to stay in place until decode is done.
  platform::yaml::Record r = project_file_record(decoded);
  if (platform::Result<> fits = platform::yaml::decode(text, r); !fits) {
    return tl::unexpected(std::move(fits.error()));
  }
  return decoded;
}

ProjectFile load_project_file(const std::string& path, std::int64_t levels) {
  const std::string absolute = platform::fs::absolute_path(path);
  platform::Result<std::string> read = platform::fs::read_file(absolute);
  if (!read) {
    const std::string error =
        log::sprintln({"File does not exist or not accessible: ", log::Error{read.error().text}});
    // fatal must not return, or the layout hint below would also appear for a file that exists but
    // cannot be read.
    if (!is_missing(absolute)) log::fatal(error);
    // Most often the run was started outside a project tree: say what the path was made of.
    log::error(error);
    log::info(
        "Looked for %s from %s (levels: %d in ~/.kavrel.yaml): Kavrel runs from an "
        "environment directory, PROJECT/ACCOUNT/ENVIRONMENT, with %d levels up to the project "
        "file.",
        {path, platform::fs::absolute_path("."), levels, levels});
    // Must not return either: read holds no value here and is dereferenced below.
    log::end_run();
  }
  platform::Result<ProjectFile> decoded = decode_project_file(*read);
  if (!decoded) {
    log::plain(log::sprint({log::Error{decoded.error().text}}));
    log::end_run();
  }
  return std::move(*decoded);
}

std::string terraform_program(const ProjectFile& p) {
  return p.terraform_program.empty() ? std::string("terraform") : p.terraform_program;
}

void check_terraform_keys(const ProjectFile& p) {
  // An empty name stands for the default from terraform_program, and the test for it also guards
  // the access to the first character.
  if (!p.terraform_program.empty() && p.terraform_program[0] == '-') {
    log::fatal(
        "terraform-program %q in the project file begins with \"-\" and would be read as "
        "an option. Name a program on PATH or give a path. Aborting.",
        {p.terraform_program});
  }
  if (holds_control_character(p.terraform_program)) {
    log::fatal(
        "terraform-program %q in the project file holds a control character. Name a "
        "program on PATH or give a path. Aborting.",
        {p.terraform_program});
  }
  if (p.state_lock && !p.backend_init) {
    log::fatal(
        "state-lock: true in the project file needs backend-init: true: the remote state "
        "of the default command set (Terraform 0.7-0.8) has no locking. Set backend-init: true "
        "(Terraform 1.10 or later, or OpenTofu 1.10 or later) or remove state-lock. Aborting.");
  }
  if (p.plan_guard && !p.backend_init) {
    log::fatal(
        "plan-guard: true in the project file needs backend-init: true: the guard reads "
        "the plan with terraform show -json, which Terraform 0.7-0.8 does not have. Set "
        "backend-init: true or remove plan-guard. Aborting.");
  }
  if (p.plan_max_age_minutes < 0) {
    log::fatal(
        "plan-max-age-minutes in the project file must not be negative, found %d. "
        "Aborting.",
        {p.plan_max_age_minutes});
  }
  // A negative age was refused above, so 0 is the only value that counts as not set.
  if (!p.plan_guard && (p.plan_max_age_minutes > 0 || !p.protected_environments.empty())) {
    log::fatal(
        "plan-max-age-minutes and protected-environments in the project file need "
        "plan-guard: true: without the guard, a plan's age and its id are not recorded. Set "
        "plan-guard: true or remove them. Aborting.");
  }
  if (p.renew_credentials && !p.backend_init) {
    log::fatal(
        "renew-credentials: true in the project file needs backend-init: true: Terraform 0.7-0.8 "
        "of the default command set cannot read a credential endpoint. Set backend-init: true "
        "(Terraform 0.12 or later, or OpenTofu) or remove renew-credentials. Aborting.");
  }
}
