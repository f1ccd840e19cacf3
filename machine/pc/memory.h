// SPDX-License-Identifier: GPL-3.0-or-later
// Real-mode memory: one 1 MiB address space addressed by segment and offset.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "machine/pc/faults.h"
#include "rules/picture_pair.h"

namespace mode13 {

struct RealAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Linear() const { return uint32_t{segment} * 16u + offset; }
};

// Fixed places of the PC's memory map.
namespace bios {
constexpr uint32_t kEquipmentByte = 0x410;  // 0040:0010h, bits 4-5 = initial video mode
constexpr uint32_t kScreenColumns = 0x44A;  // 0040:004Ah, word
constexpr uint32_t kCrtPort = 0x463;        // 0040:0063h, word: 3D4h colour, 3B4h mono
}  // namespace bios

constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint16_t kColourTextSegment = 0xB800;
// Mode 13h screen memory, the address a picture saved from the screen records.
constexpr uint16_t kGraphicsSegment = rules::kScreenSegment;

class Memory {
 public:
  // 1 MiB plus the 64 KiB less 16 bytes that FFFF:FFFF reaches past it, so that every
  // segment:offset pair names real storage.
  static constexpr uint32_t kSize = 0x10FFF0;
  // Conventional memory the program may take for its buffers: from the end of the
  // program image up to the start of video memory.
  static constexpr uint32_t kArenaStart = 0x2E410;
  static constexpr uint32_t kArenaEnd = 0xA0000;

  // All zero. The system hands the space over already cleared, so the pages of it that a run
  // never touches cost neither time nor memory.
  Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
    if (!bytes_) throw std::bad_alloc();
  }

  uint8_t* At(uint32_t linear) { return bytes_.get() + linear; }
  const uint8_t* At(uint32_t linear) const { return bytes_.get() + linear; }
  uint8_t* At(uint16_t segment, uint16_t offset) {
    return At(RealAddress{segment, offset}.Linear());
  }
  const uint8_t* At(uint16_t segment, uint16_t offset) const {
    return At(RealAddress{segment, offset}.Linear());
  }

  uint8_t Byte(uint32_t linear) const { return bytes_[linear]; }
  void SetByte(uint32_t linear, uint8_t value) { bytes_[linear] = value; }
  uint16_t Word(uint32_t linear) const {
    return static_cast<uint16_t>(bytes_[linear] | bytes_[linear + 1] << 8);
  }
  void SetWord(uint32_t linear, uint16_t value) {
    bytes_[linear] = static_cast<uint8_t>(value);
    bytes_[linear + 1] = static_cast<uint8_t>(value >> 8);
  }

  // Takes a block from the conventional-memory arena, as the runtime's far heap does for a
  // dynamic array: the address returned is that of the array's first element, which lies
  // past the block's small header. An arena used up is refused through `refused` (the
  // runtime's error 7, out of memory). Blocks are handed out in order, so the addresses are the
  // same on every run.
  RealAddress Allocate(uint32_t bytes);

  // Told of a block the arena cannot hold; raises the program's error and does not return.
  PcFaultHook refused;

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
  uint32_t arena_next_ = kArenaStart;
};

}  // namespace mode13
