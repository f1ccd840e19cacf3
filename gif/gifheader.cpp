// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/gifheader.h"

#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

constexpr char kBadSignature[] = "Bad GIF siganture";

}  // namespace

uint16_t ReadGifNumber(State& s, int bytes) {
  std::string field = s.pc.files.Read(kGifFile, bytes);
  // A byte that is not there made into a number is the runtime's illegal function call.
  if (static_cast<int>(field.size()) < bytes) throw RuntimeError(error_code::kIllegalFunctionCall);
  uint16_t value = static_cast<uint8_t>(field[0]);
  if (bytes == 2) value |= static_cast<uint16_t>(static_cast<uint8_t>(field[1]) << 8);
  return value;
}

std::string ReadGifHeader(State& s, uint16_t& width, uint16_t& height, uint16_t& colour_count,
                          const BufferAddress& palette) {
  NumberedFiles& files = s.pc.files;
  // Whatever comes before the first "G" (another system's file header, say) is skipped.
  std::string byte;
  do {
    byte = files.Read(kGifFile, 1);
  } while (byte != "G" && !files.Eof(kGifFile));

  std::string rest = files.Read(kGifFile, 2);  // normally "IF", never compared
  std::string version = files.Read(kGifFile, 3);
  if (version.size() < 3 || version != "87a") return rest + kBadSignature;

  width = ReadGifNumber(s, 2);
  height = ReadGifNumber(s, 2);
  const uint16_t flags = ReadGifNumber(s, 1);
  ReadGifNumber(s, 1);  // background colour
  ReadGifNumber(s, 1);  // reserved in GIF87a
  colour_count = static_cast<uint16_t>(1u << ((flags & 7) + 1));
  if (flags & 0x80) ReadColourTable(s, colour_count, palette);
  return "";
}

void ReadColourTable(State& s, int count, const BufferAddress& palette) {
  if (count <= 0) return;
  const size_t wanted = 3 * static_cast<size_t>(count);
  // One read for the table; bytes that arrived are stored before a missing one is reported.
  std::string table = s.pc.files.Read(kGifFile, wanted);
  uint8_t* entry = Far(s, palette);
  for (size_t i = 0; i < table.size(); ++i) {
    entry[i] = static_cast<uint8_t>(static_cast<uint8_t>(table[i]) / 4);
  }
  if (table.size() < wanted) throw RuntimeError(error_code::kIllegalFunctionCall);
}

}  // namespace mode13
