// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/string_table.h"

namespace mode13 {

void StringTable::SetUpRoots(Strings& strings, uint32_t clear, uint32_t reach) {
  // A root is its own first byte; the clear and end codes are not vouched for, nor is
  // anything above them, up to the codes the image can reach, until it is made.
  for (uint32_t code = 0; code < clear; ++code) {
    strings.tail[code] = code;
    strings.meta[code] = kLenOne | code << 24;
  }
  std::memset(strings.meta + clear, 0, (reach - clear) * sizeof(uint32_t));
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
  // entry a code's successor will make is begun as soon as the code is read (its prefix
  // word and the code's tail, in the slot after the free code), and the successor adds
  // only its first byte, so no code or tail is carried from one step to the next. The
  // old string's place is worked out from out when it is wanted (rarely).
  Strings& st = *strings_;
  uint64_t bits = road.in.bits;
  int count = road.in.count;
  const uint8_t* p = road.in.p;
  const uint8_t* fast_end = road.in.fast_end;
  uint8_t* out = road.out;
  uint8_t* const limit = road.limit;
  const Window window = road.window;
  uint32_t old_meta = road.old_meta;
  size_t free = free_;
  int width = width_;
  size_t mask = mask_;
  st.prefix[free] = PrefixWord(road.old_code);
  st.tail[free] = st.tail[road.old_code];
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
        bits |= LittleEndianWord(p) << count;
        p += static_cast<unsigned>(63 - count) >> 3;
        count |= 56;
      }
    }
    const size_t code = bits & mask;
    uint32_t meta = st.meta[code];
    const uint64_t tail = st.tail[code];
    // The next entry, begun. Once the table is full this is the spare slot's neighbour,
    // which no code reaches either.
    st.prefix[free + 1] = PrefixWord(static_cast<uint32_t>(code));
    st.tail[free + 1] = tail;
    uint32_t len;
    uint32_t first;  // the first byte of the string written now
    // One test for a length of 1..8: a length of 0 (not vouched for) wraps to 0xFFF.
    if (((meta - kLenOne) & 0xFF8) == 0) [[likely]] {
      Store(out, tail);
      len = static_cast<uint8_t>(meta);
      first = meta >> 24;
    } else if (Vouched(meta)) {
      len = WriteLong(st, static_cast<uint32_t>(code), meta, out, window);
      first = meta >> 24;
    } else if (code == free) {
      // The entry about to be made: the old string, then its own first byte (a run of one
      // colour makes these, one after another). Its tail was begun as the old one's.
      const uint32_t old_len = Len(old_meta);
      if (old_len <= kShortString) {
        Store(out, st.tail[free]);
      } else {
        WriteLong(st, CodeOf(st.prefix[free]), old_meta, out, window);
      }
      first = old_meta >> 24;
      out[old_len] = static_cast<uint8_t>(first);
      len = old_len + 1;
    } else {
      road.code = static_cast<uint32_t>(code);  // taken, but left to the caller
      bits >>= width;
      count -= width;
      end = RoadEnd::kTaken;
      break;
    }
    bits >>= width;
    count -= width;
    // The entry begun for the old code gets the first byte of this string.
    st.suffix[free] = static_cast<uint8_t>(first);
    if (old_meta & kLongOld) [[unlikely]]
      st.pos[free] = window.At(out - Len(old_meta));
    uint32_t made = old_meta + kLenOne;
    uint64_t made_tail;
    if ((old_meta & kTailLen) != 0) [[likely]] {
      made_tail = st.tail[free] | uint64_t{first} << ((old_meta & kTailLen) << 3);
    } else {
      made_tail = first;
      made = (made & ~kLinkBits) | CodeOf(st.prefix[free]) << 12;
    }
    st.tail[free] = made_tail;
    st.meta[free] = made;
    if (meta == 0) [[unlikely]] {
      // The code was the entry just made: the next entry begins with its tail.
      meta = made;
      st.tail[free + 1] = made_tail;
    }
    if (++free > mask) [[unlikely]] {
      if (width < kMaxWidth) {
        ++width;
        mask = mask << 1 | 1;
      } else if (free > kSize) {
        // Full: later entries go to the spare slot. The one just begun moves there.
        free = kSize;
        st.prefix[kSize] = st.prefix[kSize + 1];
        st.tail[kSize] = st.tail[kSize + 1];
      }
    }
    old_meta = meta;
    out += len;
    if (out >= limit) [[unlikely]] {
      end = RoadEnd::kFull;
      break;
    }
  }
  road.in = {p, fast_end, bits, count};
  road.out = out;
  road.old_code = CodeOf(st.prefix[free]);
  road.old_meta = old_meta;
  free_ = static_cast<uint32_t>(free);
  width_ = width;
  mask_ = static_cast<uint32_t>(mask);
  return end;
}

}  // namespace mode13
