#include "gif/string_table.h"

namespace mode13 {

void StringTable::SetUpRoots(Strings& strings, int clear) {
  // A root is its own first byte; the clear and end codes are not vouched for.
  for (int code = 0; code < clear + 2; ++code) {
    const uint32_t root = static_cast<uint8_t>(code);
    strings.tail[code] = root;
    strings.meta[code] = code < clear ? 1 | root << 24 : 0;
  }
}

int StringTable::WalkArea(const uint8_t* area, int clear, int free, int code, int old_code,
                          uint8_t first, uint8_t* out) {
  uint8_t stack[kSize];
  int depth = 0;
  int cur = code;
  if (code >= free) {
    stack[depth++] = first;
    cur = old_code;
  }
  while (cur >= clear && depth < kSize - 1) {
    stack[depth++] = area[cur];
    cur = area[kSize + 2 * cur] | area[kSize + 2 * cur + 1] << 8;
  }
  stack[depth++] = static_cast<uint8_t>(cur);
  for (int i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
  return depth;
}

}  // namespace mode13
