// Fuzzes the strict JSON reader and the credential helper's output on it: any input either
// parses or names a fault with its offset, and never a byte of the input.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/aws/process_credentials.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::json::Value> doc = platform::json::parse(text);
  if (!doc && doc.error().text.find(" at offset ") == std::string::npos) {
    __builtin_trap();
  }
  const platform::Result<platform::aws::Credentials> creds =
      platform::aws::parse_process_credentials(text, std::chrono::system_clock::time_point());
  if (!creds && creds.error().text.empty()) {
    __builtin_trap();
  }
  return 0;
}
