// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one GIF through the header reader and a raster decoder (the converter's, or the
// step-by-step yardstick) on a fresh stand-in PC, and records everything the decoding
// leaves behind: TEMP.RAW, the string table and input buffer, the palette, where GifFile's
// handle stands, and every DOS call made while the raster was decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doscalls/doscalls.h"
#include "gif/decoder.h"
#include "gif/gifheader.h"
#include "machine/runtime/errors.h"
#include "tests/gif_fixtures.h"
#include "tests/gif_reference.h"

namespace mode13::giftest {

enum class Decoder { kConverter, kStepByStep };

struct Observed {
  std::string header_message;
  std::string decode_message;
  int error = 0;  // run-time error raised, 0 for none
  Bytes temp_raw;
  uintmax_t temp_raw_size = 0;
  Bytes table;    // the 12,288 bytes of the string table
  Bytes input;    // the 61,440 bytes of the input buffer
  Bytes palette;  // 768 bytes
  int64_t gif_position = -1;
  std::vector<DosCall> calls;
  bool operator==(const Observed&) const = default;
};

// Screens up to this many bytes are pre-sized as the run does; larger ones (which the run
// would refuse for their disk space or width) are decoded into an empty file.
constexpr uint64_t kPresizeLimit = 4u << 20;

// On a machine that has been used before (GifPc::Reuse), which is quicker than a new one.
inline Observed RunDecodeOn(GifPc& pc, const Bytes& gif, Decoder which,
                            uint64_t presize_limit = kPresizeLimit) {
  Observed o;
  State& s = pc.s;
  pc.Open(gif);
  try {
    o.header_message = pc.Header();
    if (o.header_message.empty()) {
      std::string name = std::string("temp.raw") + '\0';
      int16_t attribute = 0, handle = 0, error = 0;
      CreateFile(s, name, attribute, handle, error);
      // (Rows of width 0 would only cut the empty file to nothing again.)
      if (s.ImageWidth > 0 && uint64_t{s.ImageWidth} * s.ImageHeight <= presize_limit) {
        int32_t row = s.ImageWidth;
        for (unsigned r = 0; r < s.ImageHeight; ++r) {
          WriteFar(s, handle, row, s.WorkBuffer.segment, s.WorkBuffer.offset);
        }
      }
      int16_t one = 1;
      SeekRecord(s, handle, one, one);
      auto gif_handle = static_cast<int16_t>(s.pc.files.Handle(kGifFile));
      s.pc.dos.fault = [&o](DosCall call) {
        o.calls.push_back(call);
        return 0;
      };
      if (which == Decoder::kConverter) {
        GifDecoder decoder(s);
        decoder.SetDecoderOutput(handle);
        decoder.SetDecoderInput(s.PictureBuffer, s.WorkBuffer, gif_handle);
        decoder.ReadImageAndDecode(o.decode_message);
      } else {
        // The same reading of the separator and descriptor, then the yardstick.
        NumberedFiles& files = s.pc.files;
        bool found = false;
        while (!files.Eof(kGifFile)) {
          if (files.Read(kGifFile, 1) == ",") {
            found = true;
            break;
          }
        }
        if (!found) {
          o.decode_message = "Bad GIF separator !";
        } else {
          reference::Raster r;
          r.output = static_cast<uint16_t>(handle);
          r.table = s.PictureBuffer;
          r.input = s.WorkBuffer;
          r.gif = static_cast<uint16_t>(gif_handle);
          r.left = ReadGifNumber(s, 2);
          r.top = ReadGifNumber(s, 2);
          r.width = ReadGifNumber(s, 2);
          r.height = ReadGifNumber(s, 2);
          const uint16_t flags = ReadGifNumber(s, 1);
          if (flags & 0x80) ReadColourTable(s, 1 << ((flags & 7) + 1), s.PaletteBuffer);
          r.min_code_size = ReadGifNumber(s, 1);
          r.interlaced = (flags & 0x40) != 0;
          reference::StepDecoder(s, r).DecodeRaster();
        }
      }
      s.pc.dos.fault = nullptr;
      uint16_t error16;
      o.gif_position = s.pc.dos.Seek(static_cast<uint16_t>(gif_handle), 1, 0, &error16);
      CloseHandle(s, handle);
    }
  } catch (const RuntimeError& e) {
    s.pc.dos.fault = nullptr;
    o.error = e.code();
  }
  // A sparse file the size of a huge screen is told by its length alone.
  o.temp_raw_size = pc.TempRawSize();
  if (o.temp_raw_size <= kPresizeLimit) o.temp_raw = pc.TempRaw();
  o.table.assign(reinterpret_cast<const char*>(pc.Table()), 12288);
  o.input.assign(reinterpret_cast<const char*>(Far(s, s.WorkBuffer)), 61440);
  o.palette.assign(reinterpret_cast<const char*>(pc.Palette()), 768);
  return o;
}

inline Observed RunDecode(const Bytes& gif, Decoder which, uint64_t presize_limit = kPresizeLimit) {
  GifPc pc;
  return RunDecodeOn(pc, gif, which, presize_limit);
}

}  // namespace mode13::giftest
