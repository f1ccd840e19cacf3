// SPDX-License-Identifier: GPL-3.0-or-later
// The LZW string table. Its entries live in the table area (PictureBuffer) as GIF decoders
// have always kept them: suffix bytes for codes 0..4095 at offset code, prefix words,
// little-endian, at 4096 + 2 × code. The area is not cleared; entries are stored as codes
// arrive, so afterwards it holds what the raster built. The decoding loop stores them in a
// copy of the area's layout beside its own words first, which goes to the area at a clear
// code, before the slow road reads it, and when the raster is done (Finish).
//
// Beside it the decoder keeps, for each code whose string is known to be intact, the
// string's length, its first byte and its last 1..8 bytes with a link to the code of the
// string before them, so that a string is written out eight bytes per step, back to front.
// A string of more than 16 bytes is copied instead, 32 bytes a step with no step
// waiting for the one before, from where it was last written out, while the rows still hold
// that place (the window, raster_rows.h): each such entry is first written out where its
// old code's string was, and moves up each time it is written again.
// Codes whose string cannot be vouched for (corrupt data reaching stale or self-referring
// entries) take the slow road: the prefix walk through the table area itself, byte by
// byte. That walk stacks at most 4,096 values: it stops once 4,095 are stacked, so that the
// string's first byte (the low 8 bits of where the walk stopped) still fits, and corrupt
// data gives garbage pixels, never a hang. Both roads give the same pixels.
//
// The table is a small value that the decoding loop keeps in its own variables; the
// strings beside the area belong to the decoder that owns the run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gif/raster_input.h"

namespace mode13 {

class StringTable {
 public:
  static constexpr uint32_t kSize = 4096;  // codes are at most 12 bits
  // The most bytes Write and Walk store past the end of a string.
  static constexpr int kOverrun = 31;
  // A string of at most this many bytes is its tail alone.
  static constexpr uint32_t kShortString = 8;
  // Strings longer than this are copied from the window when it holds them; shorter ones
  // are written from their tails, as are those the window no longer holds.
  static constexpr uint32_t kCopied = 16;
  // How far back a string must lie in the window to be copied from there.
  static constexpr uint32_t kSettled = 128;

  // For each code two words, kept apart so that the one every code needs stays in the
  // processor's nearest cache:
  // meta: bits 0-11 the length (0: not vouched for; a vouched-for string is at most 4,091
  //   bytes), 12-23 the code whose string is all but the tail (the link, which the walk
  //   along a long string follows), 24-31 the first byte;
  // tail: the last ((len - 1) mod 8) + 1 bytes of the string, in order from the lowest
  //   byte, the bytes above them 0.
  //
  // Every meta word at or above the free code, up to the highest code the raster can reach,
  // is 0, so that one look at a code's meta tells whether its string can be written
  // straight away: the clear and end codes, a code not yet in the table and a string that
  // cannot be vouched for all have 0 there.
  // pos: where the string was last written out, as a position in the rows' window.
  struct Strings {
    // Slots beyond the codes: once the table is full the common road still makes its
    // entries, at kSize, and begins the next at kSize + 1, where no code reaches them.
    uint32_t meta[kSize + 1];
    uint64_t tail[kSize + 2];
    // The table area's suffix bytes and prefix words (little-endian), for entries not yet
    // in it.
    uint8_t suffix[kSize + 1];
    uint16_t prefix[kSize + 2];
    uint32_t pos[kSize + 1];
  };
  // Where the rows' buffer holds positions: the byte of position n lies at origin + n, for
  // positions from lowest on.
  struct Window {
    uintptr_t origin;
    uint32_t lowest;
    uint32_t At(const uint8_t* p) const {
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - origin);
    }
  };

  // The roots and the clear and end codes are set up; entries above them are only ever
  // looked at below the free code, once they have been made. pixels is the image's count:
  // every code that makes an entry brings at least one pixel, and decoding stops once the
  // image is complete, so the table of a small image never grows past a few codes.
  StringTable(uint8_t* area, Strings& strings, int min_code_size, uint64_t pixels)
      : area_(area),
        strings_(&strings),
        min_code_size_(min_code_size),
        clear_(uint32_t{1} << min_code_size) {
    SetUpRoots(strings, clear_, Reach(clear_, pixels));
    free_ = synced_ = clear_ + 2;
    Reset();
  }

  // The entries made so far go to the table area.
  void Finish() { Sync(); }

  // Codes below the free code have their entry made since the last reset (or are roots,
  // or the clear and end codes, which are never vouched for); an entry at or above the
  // free code is left from before and means nothing.
  void Reset() {
    Sync();
    Clean();
    free_ = synced_ = clear_ + 2;
    width_ = min_code_size_ + 1;
    mask_ = (uint32_t{1} << width_) - 1;
  }

  uint32_t clear() const { return clear_; }
  uint32_t free() const { return free_; }
  int width() const { return width_; }
  uint32_t mask() const { return mask_; }

  // The meta word of a code's string; 0, not vouched for, at or above the free code.
  // Codes are at most 12 bits wide.
  uint32_t Meta(uint32_t code) const { return strings_->meta[code]; }
  static bool Vouched(uint32_t meta) { return (meta & 0xFFF) != 0; }
  static uint32_t Len(uint32_t meta) { return meta & 0xFFF; }
  static uint8_t First(uint32_t meta) { return static_cast<uint8_t>(meta >> 24); }

  // Writes the string of a vouched-for code (meta its Meta) to out[0..len), storing up to
  // kOverrun bytes past it, and returns len. out lies in the window, after every byte the
  // window holds.
  uint32_t Write(uint32_t code, uint32_t meta, uint8_t* out, Window window) {
    const uint32_t len = Len(meta);
    if (len <= kShortString) [[likely]] {
      Store(out, strings_->tail[code]);
      return len;
    }
    return WriteLong(*strings_, code, meta, out, window);
  }

  // The prefix walk through the table area: the string of code (or, for a code not yet in
  // the table, of the old code followed by first) to out, first byte first; its length.
  uint32_t Walk(uint32_t code, uint32_t old_code, uint8_t first, uint8_t* out) {
    Sync();
    return WalkArea(area_, clear_, free_, code, old_code, first, out);
  }

  // The entry at the free code: the old code's string (old_meta its Meta) followed by
  // first (the first byte of the string just written). old_out is where the old code's
  // string was written, right before that one: the new string lies there, in the window.
  // The code width grows when the free code reaches its limit. Returns the new entry's
  // meta word (0 when none was made).
  uint32_t Add(uint32_t old_code, uint32_t old_meta, uint8_t first, const uint8_t* old_out,
               Window window) {
    if (free_ >= kSize) return 0;
    if (!Vouched(old_meta)) {
      StoreEntry(old_code, first);
      strings_->meta[free_] = 0;
      Next();
      return 0;
    }
    return Make(old_code, old_meta, first, old_out, window);
  }

  // The common road: codes whose string is vouched for, after an old code whose string is
  // vouched for too, each written out and its entry made, in a loop of its own so that
  // everything it uses stays in registers. Written strings are back to back: the old code's
  // string lies just before out.
  struct Road {
    RasterInput* input;  // brings bytes across a sub-block's end
    BitBuffer in;
    uint8_t* out;
    uint8_t* limit;  // the road ends once out reaches it
    Window window;
    uint32_t old_code;
    uint32_t old_meta;  // vouched for
    uint32_t code;      // on kTaken: the code taken, whose string is not vouched for
  };
  enum class RoadEnd {
    kBits,   // the next code's bits are not at hand before a fresh load
    kEnded,  // the data ran out before the next code
    kTaken,  // code was taken, but its string is not vouched for
    kFull,   // out reached the limit
  };
  [[gnu::noinline]] RoadEnd Run(Road& road);

 private:
  static constexpr int kMaxWidth = 12;

  // The entry at the free code, which is below kSize, for the table area.
  void StoreEntry(uint32_t old_code, uint8_t first) {
    strings_->suffix[free_] = first;
    strings_->prefix[free_] = PrefixWord(old_code);
  }

  // The entry at the free code, built on a vouched-for string, which makes it vouched for
  // too: entries made since the last reset are not changed before the next. The old
  // string's tail has len mod 8 bytes, or is full.
  uint32_t Make(uint32_t old_code, uint32_t old_meta, uint8_t first, const uint8_t* old_out,
                Window window) {
    StoreEntry(old_code, first);
    // Only a string longer than kCopied is ever copied from the window.
    if (old_meta & kLongOld) strings_->pos[free_] = window.At(old_out);
    uint32_t meta = old_meta + kLenOne;
    if ((old_meta & kTailLen) != 0) {
      const uint32_t shift = (old_meta & kTailLen) << 3;  // 8 × (len mod 8)
      strings_->tail[free_] = strings_->tail[old_code] | uint64_t{first} << shift;
    } else {
      strings_->tail[free_] = first;
      meta = (meta & ~kLinkBits) | old_code << 12;
    }
    strings_->meta[free_] = meta;
    Next();
    return meta;
  }

  // The free code moves on; once it passes the mask, codes are a bit wider from now on. At
  // 12 bits the width stays (and no entry is made once the free code reaches kSize).
  void Next() {
    if (++free_ > mask_) [[unlikely]] {
      if (width_ < kMaxWidth) {
        ++width_;
        mask_ = mask_ << 1 | 1;
      }
    }
  }

  static constexpr uint32_t kLenOne = 1;   // a length of 1 in a meta word
  static constexpr uint32_t kTailLen = 7;  // the length mod 8
  static constexpr uint32_t kLinkBits = 0xFFF000;
  // A length of kCopied or more: the string made from it is copied from the window.
  static constexpr uint32_t kLongOld = 0xFFF & ~(kCopied * kLenOne - 1);
  static_assert(std::has_single_bit(kCopied) && kCopied >= 8);
  static uint32_t Link(uint32_t meta) { return meta >> 12 & 0xFFF; }

  // A prefix word as the table area holds it: little-endian.
  static uint16_t PrefixWord(uint32_t code) {
    const auto word = static_cast<uint16_t>(code);
    if constexpr (std::endian::native == std::endian::little) return word;
    return static_cast<uint16_t>(word << 8 | word >> 8);
  }

  static uint32_t CodeOf(uint16_t prefix_word) {
    if constexpr (std::endian::native == std::endian::little) return prefix_word;
    return static_cast<uint32_t>(prefix_word << 8 | prefix_word >> 8) & 0xFFFF;
  }

  static void Store(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, 8);
    } else {
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }

  // The entries made since the last look at the table area go there.
  void Sync() {
    if (free_ == synced_) return;
    std::memcpy(area_ + synced_, strings_->suffix + synced_, free_ - synced_);
    std::memcpy(area_ + kSize + 2 * synced_, strings_->prefix + synced_, 2 * (free_ - synced_));
    synced_ = free_;
  }

  // The entries made since the last reset are forgotten.
  void Clean() {
    std::memset(strings_->meta + clear_ + 2, 0, (free_ - clear_ - 2) * sizeof(uint32_t));
  }
  static void SetUpRoots(Strings& strings, uint32_t clear, uint32_t reach);
  // One past the highest code an image of so many pixels can read. Since the last reset
  // at most one entry is made per pixel, so the free code stays at or below clear + 2 +
  // pixels, and the width grows only when the free code reaches a power of two: the mask
  // stays below twice the largest power of two at or below that.
  static uint32_t Reach(uint32_t clear, uint64_t pixels) {
    const uint64_t most_free = clear + 2 + std::min<uint64_t>(pixels, kSize);
    return static_cast<uint32_t>(std::min<uint64_t>(kSize, 2 * std::bit_floor(most_free)));
  }
  // Write for a string longer than kShortString.
  static uint32_t WriteLong(Strings& strings, uint32_t code, uint32_t meta, uint8_t* out,
                            Window window) {
    const uint32_t len = Len(meta);
    const uint32_t at = strings.pos[code];
    // Bytes written moments ago may still be on their way to the cache, where a wide load
    // waits for them: those strings are written from their tails instead.
    if (len > kCopied && at >= window.lowest && window.At(out) - at >= kSettled) {
      // Earlier bytes than out: the copy never reads what it writes within the string.
      const auto* from = reinterpret_cast<const uint8_t*>(window.origin + at);
      uint32_t i = 0;
      do {
        std::memcpy(out + i, from + i, 32);
        i += 32;
      } while (i < len);
      strings.pos[code] = window.At(out);
      return len;
    }
    // The tail starts at the last multiple of eight below len.
    uint8_t* p = out + ((len - 1) & ~uint32_t{7});
    Store(p, strings.tail[code]);
    while (p != out) {
      code = Link(meta);
      meta = strings.meta[code];
      p -= 8;
      Store(p, strings.tail[code]);
    }
    return len;
  }

  [[gnu::noinline]] static uint32_t WalkArea(const uint8_t* area, uint32_t clear, uint32_t free,
                                             uint32_t code, uint32_t old_code, uint8_t first,
                                             uint8_t* out);

  uint8_t* area_;
  Strings* strings_;
  int min_code_size_;
  uint32_t clear_;
  uint32_t free_ = 0;
  uint32_t synced_ = 0;  // entries below it (down to the roots) are in the table area
  int width_ = 0;
  uint32_t mask_ = 0;
};

}  // namespace mode13
