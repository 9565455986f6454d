/*
 * Ties the keys of the project file's YAML to the fields of one `ProjectFile`, so that decoding
 * through the returned record fills the caller's struct.
 */
#include "project_file_record.h"

// The record is given pointers into `p`, so `p` must outlive it.
platform::yaml::Record project_file_record(ProjectFile& p) {
  platform::yaml::Record r(kProjectFileTypeName);
  r.text("project", &p.project)
      .text("region", &p.region)
      .text_map("roam-roles", &p.roles)
      .text_map("accounts-mapping", &p.account_ids)
      .boolean("use-sts", &p.use_sts)
      .boolean("encrypt-s3-state", &p.encrypt_state)
      .boolean("backend-init", &p.backend_init)
      .text("terraform-program", &p.terraform_program)
      .boolean("state-lock", &p.state_lock)
      .boolean("terrafile-lock", &p.terrafile_lock)
      .boolean("check-account", &p.check_account)
      .boolean("plan-guard", &p.plan_guard)
      .integer("plan-max-age-minutes", &p.plan_max_age_minutes)
      .text_list("protected-environments", &p.protected_environments)
      .boolean("renew-credentials", &p.renew_credentials);
  return r;
}
