// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing what the web page reads of a picture file before the browser decodes it: its kind,
// its declared size and a PNG's chunks. Beyond the sanitizers' faults: a size is declared
// only for the kinds whose headers give one, within what their fields can hold; and the input
// wrapped as the data of a PNG chunk with zlib's CRC is whole, the same with one CRC byte
// changed is not. Nothing but the wrapped copy takes memory in proportion to the input.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/peak.h"
#include "tools/huewiden/declared.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const mode13::fuzz::HeapBound bound(mode13::fuzz::kSmallAllocations + 4 * size,
                                      "the picture header target");
  const std::span<const uint8_t> bytes(data, size);
  const huewiden::Declared declared = huewiden::ReadDeclared(bytes);
  if (declared.sized) {
    const uint64_t most = declared.kind == "PNG"                              ? 0xFFFFFFFFu
                          : declared.kind == "BMP"                            ? uint64_t{1} << 31
                          : declared.kind == "GIF" || declared.kind == "JPEG" ? 0xFFFFu
                                                                              : 0;
    Check(most != 0);
    Check(declared.width <= most && declared.height <= most);
  }
  (void)huewiden::PngChunkFault(bytes);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IDAT", bytes);
  PutChunk(png, "IEND", {});
  Check(huewiden::PngChunkFault(png).empty());
  png[8 + 8 + size] ^= 1;  // the IDAT chunk's CRC
  Check(huewiden::PngChunkFault(png) == "its IDAT chunk fails its CRC check");
  return 0;
}
