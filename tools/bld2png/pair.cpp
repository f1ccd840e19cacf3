// SPDX-License-Identifier: GPL-3.0-or-later
#include "pair.h"

#include <algorithm>
#include <cstdio>

namespace bld2png {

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
  if (file[0] != kMemoryImageType) {
    char found[8];
    std::snprintf(found, sizeof found, "%02Xh", file[0]);
    *fault = std::string("type byte ") + found + ", expected FDh (not a memory image file)";
    return false;
  }
  const size_t length = file[5] | size_t{file[6]} << 8;
  if (length != count) {
    *fault = "header gives " + std::to_string(length) + " data bytes, expected " +
             std::to_string(count);
    return false;
  }
  std::copy_n(file.begin() + kHeaderBytes, count, data.begin());
  return true;
}

std::vector<uint8_t> MemoryImage(uint16_t segment, uint16_t offset,
                                 std::span<const uint8_t> data) {
  const auto count = static_cast<uint16_t>(data.size());
  std::vector<uint8_t> file(kHeaderBytes + data.size());
  file[0] = kMemoryImageType;
  file[1] = static_cast<uint8_t>(segment & 0xFF);
  file[2] = static_cast<uint8_t>(segment >> 8);
  file[3] = static_cast<uint8_t>(offset & 0xFF);
  file[4] = static_cast<uint8_t>(offset >> 8);
  file[5] = static_cast<uint8_t>(count & 0xFF);
  file[6] = static_cast<uint8_t>(count >> 8);
  std::copy(data.begin(), data.end(), file.begin() + kHeaderBytes);
  return file;
}

}  // namespace bld2png
