// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder's input: the raster's bytes, read through GifFile's DOS handle in loads of
// 61,440 bytes into the input buffer (WorkBuffer), taken out of their sub-blocks and handed
// to the codes through a bit buffer, least significant bit first.
//
// Sub-block rules: a length byte of 0 ends the raster and is not consumed; a load that
// yields nothing ends it; when a byte uses up a full load the next byte (also the data
// byte after a length byte) comes from a fresh load, and when it uses up a shorter load the
// file has ended and that byte is not used. When decoding is over the handle is moved back
// to just after the last raster byte used.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/dos/dos.h"

namespace mode13 {

// Eight input bytes from p as one word, the first byte lowest.
inline uint64_t LittleEndianWord(const uint8_t* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  }
  return word;
}

// The bit buffer and where the next input byte lies, as the decoding loop keeps them in
// its own variables. Bytes in [p, fast_end + 8) are data bytes of the current sub-block,
// none of them the last of its load: they may be taken up to seven at a time, ahead of
// what the codes so far have used, by eight-byte loads that start at or before fast_end.
// Only bits below count have been taken.
struct BitBuffer {
  const uint8_t* p = nullptr;
  const uint8_t* fast_end = nullptr;
  uint64_t bits = 0;
  int count = 0;

  // True when a code of the width is in the buffer, after taking bytes from a run of safe
  // ones if needed; false when the input's slow road must bring them.
  bool Ready(int width) {
    if (count >= width) return true;
    if (p > fast_end) return false;
    bits |= LittleEndianWord(p) << count;
    p += static_cast<unsigned>(63 - count) >> 3;
    count |= 56;
    return true;
  }

  uint32_t Take(int width, uint32_t mask) {
    const auto code = static_cast<uint32_t>(bits & mask);
    bits >>= width;
    count -= width;
    return code;
  }
};

class RasterInput {
 public:
  // The input buffer (at least 61,440 bytes) and GifFile's handle; the buffer starts empty.
  void Start(Dos& dos, uint16_t gif_handle, uint8_t* buffer);
  BitBuffer Begin() const { return {buffer_, FastEnd(buffer_, 0), 0, 0}; }

  // Takes bytes one at a time, as a code of the width needs them, across a sub-block or
  // load boundary. Afterwards ended() tells whether the data ran out first.
  BitBuffer Refill(BitBuffer b, int width) {
    const Refilled r = RefillBytes(b.p, b.bits, b.count, width);
    return {r.p, fast_end_, r.bits, count_};
  }
  bool ended() const { return end_; }
  // Whether the bytes after p may need a fresh load: the rows finished so far must reach
  // the work file before it, as they would if each were written the moment it is complete.
  bool LoadAhead(const BitBuffer& b) const { return b.p == buffer_ || buffer_ + fill_ - b.p <= 8; }

  // The end code has been taken: the bytes still whole in the bit buffer were taken ahead
  // of need and go back.
  void GiveBack(BitBuffer b);
  // Moves the handle back over the bytes of the current load that were not used.
  void RestorePosition();

 private:
  // Where eight-byte loads may start when safe bytes from p on may be taken. (Pointer
  // arithmetic could leave the buffer; the address is only ever compared with p.)
  static const uint8_t* FastEnd(const uint8_t* p, int safe) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) +
                                            static_cast<uintptr_t>(safe) - 8);
  }
  void Load();
  bool TakeByte();
  uint8_t NextDataByte();
  // Refill's work. The bit buffer travels in registers, both ways: the new count and
  // fast end come back through count_ and fast_end_.
  struct Refilled {
    const uint8_t* p;
    uint64_t bits;
  };
  [[gnu::noinline]] Refilled RefillBytes(const uint8_t* p, uint64_t bits, int count, int width);
  // Brings pos_ and sub_ up to date with the bytes taken from a run of safe ones.
  void Sync(const BitBuffer& b);

  Dos* dos_ = nullptr;
  uint16_t gif_ = 0;
  uint8_t* buffer_ = nullptr;
  uint16_t fill_ = 0;  // bytes in the current load
  uint16_t pos_ = 0;   // the next byte; 0: a load is due
  uint16_t sub_ = 0;   // data bytes left in the current sub-block
  bool end_ = false;
  // b.p when pos_ and sub_ were last brought up to date.
  const uint8_t* run_start_ = nullptr;
  const uint8_t* fast_end_ = nullptr;
  int count_ = 0;
};

}  // namespace mode13
