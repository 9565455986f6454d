/*
 * Binds nine YAML keys to fields of a conf by address, so the conf must outlive the record. The
 * environment and account fields have no key here.
 */
#include "conf_record.h"

platform::yaml::Record conf_record(conf& c) {
  platform::yaml::Record r(kConfTypeName);
  r.text("project", &c.Project)
      .text("region", &c.Region)
      .text_map("roam-roles", &c.Roam_roles)
      .text_map("accounts-mapping", &c.Accounts_mapping)
      .boolean("use-sts", &c.Use_sts)
      .boolean("encrypt-s3-state", &c.Encrypt_s3_state)
      .boolean("backend-init", &c.Backend_init)
      .text("terraform-program", &c.Terraform_program)
      .boolean("state-lock", &c.State_lock);
  return r;
}
