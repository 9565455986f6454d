// Fuzzes the shared-credentials INI reader: any input either parses or names its faulty line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/aws/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::aws::IniFile> ini = platform::aws::parse_ini(text);
  if (ini) {
    if (ini->section("DEFAULT") == nullptr) __builtin_trap();
  } else if (ini.error().text.empty()) {
    __builtin_trap();
  }
  return 0;
}
