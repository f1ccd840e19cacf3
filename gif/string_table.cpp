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
  uint8_t stack[kSize];
  uint32_t depth = 0;
  uint32_t cur = code;
  if (code >= free) {
    stack[depth++] = first;
    cur = old_code;
  }
  while (cur >= clear && depth < kSize - 1) {
    stack[depth++] = area[cur];
    cur = area[kSize + 2 * cur] | uint32_t{area[kSize + 2 * cur + 1]} << 8;
  }
  stack[depth++] = static_cast<uint8_t>(cur);
  for (uint32_t i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
  return depth;
}

}  // namespace mode13
