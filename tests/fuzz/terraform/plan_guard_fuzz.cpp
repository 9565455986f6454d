// Fuzzes what the plan guard reads from outside: Terraform's JSON of a plan and the guard file.
// Any input is counted or refused with a reason; a guard that reads back is written again as the
// same record. The plan is read keeping only some members: that read accepts and refuses exactly
// what the whole read does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "terraform/plan_guard.h"
#include "terraform/plan_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = platform::json::parse(text);
  const auto pruned = platform::json::parse(
      text, [](const std::vector<std::string>& path) { return path.size() < 2; });
  if (whole.has_value() != pruned.has_value() ||
      (!whole && whole.error().text != pruned.error().text)) {
    __builtin_trap();
  }

  auto changes = terraform::plan_changes(text);
  if (!changes && changes.error().text.empty()) __builtin_trap();
  if (changes && (changes->remove != static_cast<std::int64_t>(changes->deleted.size()) ||
                  changes->replace != static_cast<std::int64_t>(changes->replaced.size()))) {
    __builtin_trap();
  }
  auto guard = terraform::decode_guard(text);
  if (!guard) {
    if (guard.error().text.empty()) __builtin_trap();
    return 0;
  }
  auto again = terraform::encode_guard(*guard);
  if (!again) return 0;  // a text that is not UTF-8 cannot be written as JSON
  auto back = terraform::decode_guard(*again);
  if (!back || !(*back == *guard)) __builtin_trap();
  return 0;
}
