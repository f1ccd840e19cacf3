// SPDX-License-Identifier: GPL-3.0-or-later
#include "picturefile/picturefile.h"

#include <string>
#include <string_view>

namespace mode13 {

namespace {

constexpr uint8_t kMemoryImageType = 0xFD;
constexpr uint16_t kPictureBytes = 64000;
constexpr uint16_t kPaletteBytes = 768;

void PutWord(std::string& bytes, uint16_t word) {
  bytes.push_back(static_cast<char>(word & 0xFF));
  bytes.push_back(static_cast<char>(word >> 8));
}

// The 7-byte header of a memory image of count bytes saved from segment:offset.
std::string MemoryImageHeader(int16_t segment, int16_t offset, uint16_t count) {
  std::string header(1, static_cast<char>(kMemoryImageType));
  PutWord(header, static_cast<uint16_t>(segment));
  PutWord(header, static_cast<uint16_t>(offset));
  PutWord(header, count);
  return header;
}

// One memory image: created, header, the bytes in one write, closed.
void SaveMemoryImage(State& s, const std::string& name, BufferAddress from, uint16_t count) {
  NumberedFiles& files = s.pc.files;
  files.OpenWrite(kPictureFileNumber, name);
  files.Write(kPictureFileNumber, MemoryImageHeader(from.segment, from.offset, count));
  files.Write(kPictureFileNumber,
              std::string_view(reinterpret_cast<const char*>(Far(s, from)), count));
  files.Close(kPictureFileNumber);
}

}  // namespace

void SavePicturePair(State& s, Placing how) {
  // Both files are written aside and take their names together once both are whole; a
  // failure or an interrupt on the way leaves neither, and a pair that another run put
  // under the name meanwhile is kept: error 58.
  const std::string picture = s.OutputName + ".BLD", palette = s.OutputName + ".PLT";
  WrittenAside pair(s.pc.dos, s.pc.aside, how, {picture, palette});
  SaveMemoryImage(s, picture, s.PictureBuffer, kPictureBytes);
  SaveMemoryImage(s, palette, s.PaletteBuffer, kPaletteBytes);
  pair.Place();
  s.pc.host().PictureSaved(s.pc, s.OutputName);
}

}  // namespace mode13
