// SPDX-License-Identifier: GPL-3.0-or-later
// What a fuzz input declares, read the way the converter reads it: the logical screen from
// the first "G" on, and the first frame after the global colour table and the first ",".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mode13::fuzz {

struct Declared {
  uint32_t screen_width = 0, screen_height = 0;
  std::optional<uint64_t> frame_area;  // nothing when no frame is found
};

inline Declared DeclaredSizes(const uint8_t* data, size_t size) {
  Declared d;
  size_t at = 0;
  while (at < size && data[at] != 'G') ++at;
  if (size < at + 13) return d;
  auto word = [&](size_t i) { return static_cast<uint32_t>(data[i] | data[i + 1] << 8); };
  d.screen_width = word(at + 6);
  d.screen_height = word(at + 8);
  const uint8_t flags = data[at + 10];
  at += 13;
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  while (at < size && data[at] != ',') ++at;
  if (size < at + 9) return d;
  d.frame_area = uint64_t{word(at + 5)} * word(at + 7);
  return d;
}

}  // namespace mode13::fuzz
