// SPDX-License-Identifier: GPL-3.0-or-later
#include "pair.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "tools/common/palette_files.h"

namespace bld2png {

// Checks, unpacks and builds memory images. ParseMemoryImage tests the length, then the type byte,
// then the count in the header, and copies only when all agree, so data is untouched on a fault.
// LengthFault serves it and also callers that know just a file's size.
std::string LengthFault(uint64_t size, size_t count) {
  if (size == kHeaderBytes + count) return "";
  return std::to_string(size) + " bytes, expected " + std::to_string(kHeaderBytes + count) +
         " (a 7-byte header and " + std::to_string(count) + " data bytes)";
}

bool ParseMemoryImage(std::span<const uint8_t> file, size_t count, std::span<uint8_t> data,
                      std::string* fault) {
  if (file.size() != kHeaderBytes + count) {
    *fault = LengthFault(file.size(), count);
    return false;
  }
  const std::optional<rules::MemoryImageHeader> header = rules::DecodeMemoryImageHeader(file);
  if (!header) {
    char found[8];
    // Reading file[0] is in range because the length test above has passed.
    std::snprintf(found, sizeof found, "%02Xh", file[0]);
    *fault = std::string("type byte ") + found + ", expected FDh (not a memory image file)";
    return false;
  }
  if (header->length != count) {
    *fault = "header gives " + std::to_string(header->length) + " data bytes, expected " +
             std::to_string(count);
    return false;
  }
  // The cast keeps sixteen bits, enough for 64,000 or 768; count must not exceed 65,535.
  const std::optional<std::span<const uint8_t>> bytes =
      rules::MemoryImageData(file, static_cast<uint16_t>(count));
  std::copy(bytes->begin(), bytes->end(), data.begin());
  return true;
}

std::vector<uint8_t> MemoryImage(uint16_t segment, uint16_t offset, std::span<const uint8_t> data) {
  return mode13::tools::MemoryImageFile(segment, offset, data);
}

}  // namespace bld2png
