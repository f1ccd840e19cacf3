// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/memory.h"

namespace mode13 {

namespace {
// Each far-heap block starts on a paragraph and carries a small header in front of the
// array's first element, so element 0 sits at this offset from the block's segment.
constexpr uint32_t kBlockHeader = 0x24;
}  // namespace

RealAddress Memory::Allocate(uint32_t bytes) {
  uint32_t block = (arena_next_ + 15) & ~uint32_t{15};
  uint32_t end = block + kBlockHeader + bytes;
  if (end > kArenaEnd) RefuseRequest(refused, PcFault::kOutOfMemory);
  arena_next_ = end;
  return RealAddress{static_cast<uint16_t>(block >> 4), static_cast<uint16_t>(kBlockHeader)};
}

}  // namespace mode13
