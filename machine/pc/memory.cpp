// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mode13 {

namespace {
// Each far-heap block starts on a paragraph and carries a small header in front of the
// array's first element, so element 0 sits at this offset from the block's segment.
constexpr uint32_t kBlockHeader = 0x24;
// Blocks at least this large have their pages taken when they are handed out.
constexpr uint32_t kPopulatedBlock = 16384;
}  // namespace

RealAddress Memory::Allocate(uint32_t bytes) {
  uint32_t block = (arena_next_ + 15) & ~uint32_t{15};
  uint32_t end = block + kBlockHeader + bytes;
  if (end > kArenaEnd) RefuseRequest(refused, PcFault::kOutOfMemory);
  arena_next_ = end;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // A large block's pages taken in one call rather than a fault each when the program first
  // writes it (it clears every buffer it takes at once): each fault costs a few microseconds.
  if (bytes >= kPopulatedBlock) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(At(block)) & ~(page - 1);
    const auto last = reinterpret_cast<uintptr_t>(At(end));
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#endif
  return RealAddress{static_cast<uint16_t>(block >> 4), static_cast<uint16_t>(kBlockHeader)};
}

}  // namespace mode13
