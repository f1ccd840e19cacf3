// SPDX-License-Identifier: GPL-3.0-or-later
#include "picturefile/picturefile.h"

#include <string>
#include <string_view>

#include "machine/runtime/written_aside.h"
#include "rules/picture_pair.h"

namespace mode13 {

namespace {

// The 7-byte header of a memory image of count bytes saved from segment:offset.
std::string MemoryImageHeader(int16_t segment, int16_t offset, uint16_t count) {
  const auto header = rules::EncodeMemoryImageHeader(
      {static_cast<uint16_t>(segment), static_cast<uint16_t>(offset), count});
  return std::string(header.begin(), header.end());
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
  const std::string picture = s.OutputName + std::string(rules::kPictureExtension),
                    palette = s.OutputName + std::string(rules::kPaletteExtension);
  WrittenAside pair(s.pc.dos, s.pc.aside, how, {picture, palette});
  SaveMemoryImage(s, picture, s.PictureBuffer, rules::kPictureBytes);
  SaveMemoryImage(s, palette, s.PaletteBuffer, rules::kPaletteBytes);
  pair.Place();
  s.pc.host().PictureSaved(s.pc, s.OutputName);
}

}  // namespace mode13
