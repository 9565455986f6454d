// Decodes arbitrary input as the tool's three YAML files (settings, project, module list) and
// checks that what the writer produces always reads back as the record it was made from.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "modules/module_record.h"
#include "platform/yaml/decode.h"
#include "platform/yaml/encode.h"
#include "project_file_record.h"
#include "settings/settings_record.h"

namespace {

using platform::yaml::Record;

// The tool's own bindings, so that the fuzzer checks the schema the tool reads and writes.
Record bind(settings::SettingsFile& s) {
  return settings::settings_record(s);
}
Record bind(ProjectFile& p) {
  return project_file_record(p);
}
Record bind(modules::Module& m) {
  return modules::module_record(m);
}

/// Encodes `original`, decodes the text into a fresh record and requires that one to encode to
/// the same text: every bound field read back as itself.
template <class T>
void require_round_trip(T original) {
  const platform::Result<std::string> text = platform::yaml::encode(bind(original));
  if (!text) std::abort();
  T back;
  Record r = bind(back);
  if (!platform::yaml::decode(*text, r)) std::abort();
  const platform::Result<std::string> again = platform::yaml::encode(bind(back));
  if (!again || *again != *text) std::abort();
}

template <class T>
void decode_and_round_trip(std::string_view text) {
  T value;
  Record r = bind(value);
  const platform::Result<> decoded = platform::yaml::decode(text, r);
  if (decoded) {
    require_round_trip(value);
  } else if (decoded.error().text.rfind("yaml: ", 0) != 0) {
    std::abort();
  }
}

/// Makes a settings record straight from the input bytes, so that the writer sees any text.
void round_trip_raw_settings(std::string_view data) {
  if (data.size() < 10) return;
  settings::SettingsFile file;
  settings::Settings& s = file.settings;
  std::memcpy(&s.levels, data.data(), sizeof s.levels);
  std::size_t first = static_cast<unsigned char>(data[8]);
  std::size_t second = static_cast<unsigned char>(data[9]);
  std::string_view rest = data.substr(10);
  first = std::min(first, rest.size());
  second = std::min(second, rest.size() - first);
  s.modules_dir = rest.substr(0, first);
  s.project_file = rest.substr(first, second);
  s.root_profile = rest.substr(first + second);
  require_round_trip(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  decode_and_round_trip<settings::SettingsFile>(text);
  decode_and_round_trip<ProjectFile>(text);

  std::map<std::string, modules::Module> modules;
  const std::function<Record(modules::Module&)> bind_module = modules::module_record;
  (void)platform::yaml::decode_map<modules::Module>(text, modules::kTerrafileTypeName, bind_module,
                                                    &modules);

  round_trip_raw_settings(text);
  return 0;
}
