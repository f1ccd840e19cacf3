// SPDX-License-Identifier: GPL-3.0-or-later
#include "gif/decoder.h"

#include "gif/gifheader.h"
#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

constexpr char kBadSeparator[] = "Bad GIF separator !";

// Skips to the image separator; false when the file ends first.
bool FindImageSeparator(State& s) {
  for (;;) {
    if (s.pc.files.Eof(kGifFile)) return false;
    if (s.pc.files.Read(kGifFile, 1) == ",") return true;
  }
}

struct Descriptor {
  uint16_t left, top, width, height;
  uint8_t flags;
};

// The descriptor fields and, when the flags announce one, the local colour table.
Descriptor ReadDescriptor(State& s) {
  Descriptor d;
  d.left = ReadGifNumber(s, 2);
  d.top = ReadGifNumber(s, 2);
  d.width = ReadGifNumber(s, 2);
  d.height = ReadGifNumber(s, 2);
  d.flags = static_cast<uint8_t>(ReadGifNumber(s, 1));
  if (d.flags & 0x80) ReadColourTable(s, 1 << ((d.flags & 7) + 1), s.PaletteBuffer);
  return d;
}

}  // namespace

GifDecoder::GifDecoder(State& s) : s_(s), strings_(new StringTable::Strings) {}

GifDecoder::~GifDecoder() = default;

void GifDecoder::SetDecoderOutput(int16_t& handle) {
  output_ = static_cast<uint16_t>(handle);
}

void GifDecoder::SetDecoderInput(const BufferAddress& table, const BufferAddress& input,
                                 int16_t& gif_handle) {
  table_area_ = table;
  input_buffer_ = input;
  gif_ = static_cast<uint16_t>(gif_handle);
}

void GifDecoder::ReadImageAndDecode(std::string& message) {
  if (!FindImageSeparator(s_)) {
    message = kBadSeparator;
    return;
  }
  const Descriptor d = ReadDescriptor(s_);
  const int min_code_size = ReadGifNumber(s_, 1);
  DecodeRaster(min_code_size, d.left, d.top, d.width, d.height, (d.flags & 0x40) != 0);
}

// The loop keeps what every code uses in its own variables: the bit buffer, the table's
// counters and where the next pixel goes. Its common road (a code whose string and whose
// old code's string are both vouched for, bits at hand, room in the batch) calls nothing,
// so that all of it stays in registers; everything else takes one step on the general
// road, which calls the parts: at a sub-block or load boundary, at a clear code, for a
// string that is not vouched for and when a batch of rows is complete.
void GifDecoder::DecodeRaster(int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                              uint16_t height, bool interlaced) {
  if (min_code_size < 2 || min_code_size > 8) return;
  if (width == 0 || height == 0) return;

  input_.Start(s_.pc.dos, gif_, Far(s_, input_buffer_));
  BitBuffer in = input_.Begin();
  StringTable table(Far(s_, table_area_), *strings_, min_code_size, uint64_t{width} * height);
  RasterRows::Span span = rows_.Start(
      s_.pc, output_, {width, height, left, top, s_.ImageWidth, s_.ImageHeight, interlaced});
  const uint32_t clear = table.clear();
  const uint32_t end_code = clear + 1;
  uint32_t code = 0;
  // Where the string last written starts: the next entry's string starts there.
  const uint8_t* old_out = nullptr;
  // The finished rows go out; the bytes the window holds may move to the buffer's front,
  // and the string last written with them.
  const auto flush = [&]() {
    const uintptr_t before = span.origin;
    span = rows_.Flush(span.out);
    old_out = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(old_out) +
                                               (span.origin - before));
  };
  // The next code; false when the data ran out first.
  const auto next_code = [&]() __attribute__((always_inline)) {
    if (!in.Ready(table.width())) {
      if (input_.LoadAhead(in)) flush();
      in = input_.Refill(in, table.width());
      if (input_.ended()) return false;
    }
    code = in.Take(table.width(), table.mask());
    return true;
  };
  // Moves past a string of len bytes; false once that finished the image's last row.
  const auto advance = [&](uint32_t len) __attribute__((always_inline)) {
    span.out += len;
    if (span.out < span.limit) [[likely]]
      return true;
    flush();
    return !rows_.finished();
  };

  // The data starts as if after a clear code: the first code of the data, or the first
  // after a clear, is a pixel whatever its value, and no entry is made for it.
  bool fresh = true;
  uint32_t old_code = 0;
  // The old code's Meta, as it stands for the next entry.
  uint32_t old_meta = 0;
  // The first byte of the string last written, kept for when its code is not vouched for.
  uint8_t first = 0;
  const auto window = [&]() __attribute__((always_inline)) {
    return StringTable::Window{span.origin, span.lowest};
  };
  for (;;) {
    bool taken = false;  // code has been taken on the common road but must leave it
    if (StringTable::Vouched(old_meta) && !fresh) {
      StringTable::Road road{&input_, in, span.out, span.limit, window(), old_code, old_meta, 0};
      const StringTable::RoadEnd end = table.Run(road);
      in = road.in;
      span.out = road.out;
      old_code = road.old_code;
      old_meta = road.old_meta;
      // Strings are written back to back: the old code's string ends where out is.
      old_out = span.out - StringTable::Len(old_meta);
      if (end == StringTable::RoadEnd::kFull) {
        flush();
        if (rows_.finished()) break;
        continue;
      }
      if (end == StringTable::RoadEnd::kEnded) break;
      if (end == StringTable::RoadEnd::kTaken) {
        taken = true;
        code = road.code;
      }
    }
    if (!taken && !next_code()) break;

    if (fresh) {
      // A clear right after a clear only resets again.
      if (code == clear) continue;
      if (code == end_code) {
        input_.GiveBack(in);  // the bytes taken ahead of need go back
        break;
      }
      fresh = false;
      old_code = code;
      old_meta = table.Meta(code);
      first = static_cast<uint8_t>(code);
      old_out = span.out;
      *span.out = first;
      if (!advance(1)) break;
      continue;
    }

    uint8_t* const out = span.out;
    const StringTable::Window w = window();
    uint32_t meta = table.Meta(code);
    uint32_t len;
    uint8_t head;  // the first byte of the string written now
    if (StringTable::Vouched(old_meta)) first = StringTable::First(old_meta);
    if (StringTable::Vouched(meta)) {
      len = table.Write(code, meta, out, w);
      head = StringTable::First(meta);
    } else if (code == clear) {
      table.Reset();
      fresh = true;
      continue;
    } else if (code == end_code) {
      input_.GiveBack(in);
      break;
    } else if (code >= table.free() && StringTable::Vouched(old_meta)) {
      // Not yet in the table: the old code's string, then its own first byte.
      head = first;
      len = table.Write(old_code, old_meta, out, w);
      out[len++] = head;
    } else {
      len = table.Walk(code, old_code, first, out);
      head = out[0];
    }
    const bool is_new = code == table.free();
    const uint32_t made = table.Add(old_code, old_meta, head, old_out, w);
    // The code's own entry, if this is the one just made.
    old_meta = is_new ? made : meta;
    old_out = out;
    first = head;
    old_code = code;
    if (!advance(len)) break;
  }
  // Once every row is finished no later code can reach the work file: the codes after the
  // last pixel are read only up to the end code, past clear codes (a well-made raster ends
  // so), and a code with pixels, which only damaged data holds there, ends decoding too.
  if (rows_.finished()) {
    while (next_code()) {
      if (code == clear) {
        table.Reset();
        continue;
      }
      input_.GiveBack(in);
      break;
    }
  }
  table.Finish();
  rows_.Flush(span.out);
  input_.RestorePosition();
}

void DecodeImageInto(State& s, int16_t& work_handle) {
  int16_t gif_handle = static_cast<int16_t>(s.pc.files.Handle(kGifFile));
  GifDecoder decoder(s);
  decoder.SetDecoderOutput(work_handle);
  decoder.SetDecoderInput(s.PictureBuffer, s.WorkBuffer, gif_handle);
  s.MessageText.clear();
  decoder.ReadImageAndDecode(s.MessageText);
}

void LoadImagePalette(State& s) {
  try {
    if (FindImageSeparator(s)) ReadDescriptor(s);
  } catch (const RuntimeError& e) {
    // The file ended inside the descriptor.
    if (e.code() != error_code::kIllegalFunctionCall) throw;
  }
}

}  // namespace mode13
