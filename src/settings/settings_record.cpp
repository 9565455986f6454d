/*
 * Binds the settings file's keys to the fields of a caller's SettingsFile. Reading and writing
 * share the bindings of the four answers and differ only in how mfa_session_hours is bound. The
 * records are given pointers into the caller's objects, so those must outlive them.
 */
#include "settings/settings_record.h"

namespace settings {
namespace {

platform::yaml::Record answers_record(Settings& s) {
  platform::yaml::Record r(kSettingsTypeName);
  r.integer("levels", &s.levels)
      .text("tf_modules_dir", &s.modules_dir)
      .text("project_config_file", &s.project_file)
      .text("root_profile", &s.root_profile);
  return r;
}

}  // namespace

platform::yaml::Record settings_record(SettingsFile& file) {
  platform::yaml::Record r = answers_record(file.settings);
  r.text(kSessionHoursKey, &file.session_hours);
  return r;
}

platform::yaml::Record written_record(SettingsFile& file, std::int64_t* number) {
  platform::yaml::Record r = answers_record(file.settings);
  const std::string& hours = file.session_hours;
  if (hours.empty()) return r;
  // Digits without a leading zero, few enough not to overflow: what the number writes back as.
  const bool number_as_written = hours.size() <= 18 &&
                                 hours.find_first_not_of("0123456789") == std::string::npos &&
                                 (hours.size() == 1 || hours[0] != '0');
  // "12" and "0" are bound as integers, while "012", "-1" and "1.5" go out as the text they are.
  if (number_as_written) {
    *number = std::stoll(hours);
    r.integer(kSessionHoursKey, number);
  } else {
    r.text(kSessionHoursKey, &file.session_hours);
  }
  return r;
}

}  // namespace settings
