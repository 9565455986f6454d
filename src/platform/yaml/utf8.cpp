/*
 * Walks the bytes one sequence at a time: the lead byte gives the width and the first value bits,
 * and the trail bytes add six bits each.
 */
#include "platform/yaml/utf8.h"

#include <cstdint>

namespace platform::yaml {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto lead = static_cast<unsigned char>(s[i]);
    std::size_t width;
    std::uint32_t value;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      width = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      width = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      width = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    // `i` is below the size here, so the subtraction cannot wrap.
    if (s.size() - i < width) return false;
    for (std::size_t k = 1; k < width; ++k) {
      auto trail = static_cast<unsigned char>(s[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      value = (value << 6) | (trail & 0x3F);
    }
    // Indexed by width, this refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[width]) return false;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    i += width;
  }
  return true;
}

}  // namespace platform::yaml
