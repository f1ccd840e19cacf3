// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/string_table.h"

namespace mode13 {

void StringTable::SetUpRoots(Strings& strings, uint32_t clear) {
  // A root is its own first byte; the clear and end codes are not vouched for, nor is
  // anything above them until it is made.
  for (uint32_t code = 0; code < clear; ++code) {
    strings.tail[code] = code;
    strings.meta[code] = kLenOne | code << 24;
  }
  std::memset(strings.meta + clear, 0, (kSize - clear) * sizeof(uint32_t));
}

uint32_t StringTable::WalkArea(const uint8_t* area, uint32_t clear, uint32_t free, uint32_t code,
                               uint32_t old_code, uint8_t first, uint8_t* out) {
  // The string comes out last byte first: it is stacked from the top of the stack down, so
  // that it ends up in order, ready to be copied out in one go.
  uint8_t stack[kSize];
  uint8_t* top = stack + kSize;
  const uint8_t* const lowest = stack + 1;  // room for the first byte, after 4,095 others
  uint32_t cur = code;
  if (code >= free) {
    *--top = first;
    cur = old_code;
  }
  while (cur >= clear && top != lowest) {
    *--top = area[cur];
    const uint8_t* const prefix = area + kSize + 2 * cur;
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t word;
      std::memcpy(&word, prefix, 2);
      cur = word;
    } else {
      cur = prefix[0] | uint32_t{prefix[1]} << 8;
    }
  }
  *--top = static_cast<uint8_t>(cur);
  const auto depth = static_cast<uint32_t>(stack + kSize - top);
  std::memcpy(out, top, depth);
  return depth;
}

}  // namespace mode13
