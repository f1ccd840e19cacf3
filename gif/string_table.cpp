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

namespace mode13 {

StringTable::RoadEnd StringTable::Run(Road& road) {
  // Everything the loop touches, in locals that the compiler can keep in registers. The
  // entry at the free code is begun as soon as its old code is known: its prefix word and
  // the old string's tail are stored then, and the next code adds only its first byte, so
  // neither the old code nor its tail needs a register. The old string's place is worked
  // out from out when it is wanted (rarely), not carried.
  Strings& st = *strings_;
  uint64_t bits = road.in.bits;
  int count = road.in.count;
  const uint8_t* p = road.in.p;
  const uint8_t* fast_end = road.in.fast_end;
  uint8_t* out = road.out;
  uint8_t* const limit = road.limit;
  const Window window = road.window;
  uint32_t code = road.old_code;
  uint32_t old_meta = road.old_meta;
  uint32_t free = free_;
  int width = width_;
  uint32_t mask = mask_;
  const auto begin_entry = [&st](uint32_t at, uint32_t old, uint64_t old_tail) {
    const uint8_t prefix_word[2] = {static_cast<uint8_t>(old), static_cast<uint8_t>(old >> 8)};
    std::memcpy(st.entries + kSize + 2 * at, prefix_word, 2);
    st.tail[at] = old_tail;
  };
  begin_entry(free, code, st.tail[code]);
  RoadEnd end;
  for (;;) {
    if (count < width) {
      if (p > fast_end) [[unlikely]] {
        // Near a sub-block's end the bytes come one at a time, as the code needs them;
        // before a fresh load the finished rows go out first, which is the caller's.
        BitBuffer b{p, fast_end, bits, count};
        if (road.input->LoadAhead(b)) {
          end = RoadEnd::kBits;
          break;
        }
        b = road.input->Refill(b, width);
        p = b.p;
        fast_end = b.fast_end;
        bits = b.bits;
        count = b.count;
        if (road.input->ended()) {
          end = RoadEnd::kEnded;
          break;
        }
      } else {
        uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(&word, p, 8);
        } else {
          for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
        }
        bits |= word << count;
        p += static_cast<unsigned>(63 - count) >> 3;
        count |= 56;
      }
    }
    const uint32_t old_code = code;
    code = static_cast<uint32_t>(bits & mask);
    uint32_t meta = st.meta[code];
    uint32_t len;
    uint8_t first;  // the first byte of the string written now
    // One test for a length of 1..8: a length of 0 (not vouched for) wraps to 0xFFF.
    if (((meta - kLenOne) & 0xFF8000) == 0) [[likely]] {
      Store(out, st.tail[code]);
      len = meta >> 12 & 15;
      first = First(meta);
    } else if (Vouched(meta)) {
      len = WriteLong(st, code, meta, out, window);
      first = First(meta);
    } else if (code == free) {
      // The entry about to be made: the old string, then its own first byte (a run of one
      // colour makes these, one after another). Its tail was begun as the old one's.
      const uint32_t old_len = Len(old_meta);
      if (old_len <= kShortString) {
        Store(out, st.tail[free]);
      } else {
        WriteLong(st, old_code, old_meta, out, window);
      }
      first = First(old_meta);
      out[old_len] = first;
      len = old_len + 1;
    } else {
      code = old_code;  // taken, but left to the caller
      road.code = static_cast<uint32_t>(bits & mask);
      bits >>= width;
      count -= width;
      end = RoadEnd::kTaken;
      break;
    }
    bits >>= width;
    count -= width;
    // The entry begun for the old code gets the first byte of this string.
    st.entries[free] = first;
    if (old_meta & kLongOld) [[unlikely]]
      st.pos[free] = window.At(out - Len(old_meta));
    uint32_t made = old_meta + kLenOne;
    if ((old_meta & kTailLen) != 0) [[likely]] {
      st.tail[free] |= uint64_t{first} << (old_meta >> 9 & 0x38);
    } else {
      st.tail[free] = first;
      made = (made & ~uint32_t{0xFFF}) | old_code;
    }
    st.meta[free] = made;
    if (meta == 0) meta = made;  // the code was the entry just made
    if (++free > mask) [[unlikely]] {
      if (width < kMaxWidth) {
        ++width;
        mask = mask << 1 | 1;
      } else {
        free = kSize;  // full: later entries go to the spare slot
      }
    }
    begin_entry(free, code, st.tail[code]);
    old_meta = meta;
    out += len;
    if (out >= limit) [[unlikely]] {
      end = RoadEnd::kFull;
      break;
    }
  }
  road.in = {p, fast_end, bits, count};
  road.out = out;
  road.old_code = code;
  road.old_meta = old_meta;
  free_ = free;
  width_ = width;
  mask_ = mask;
  return end;
}

}  // namespace mode13
