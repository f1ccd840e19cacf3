#include "gif/decoder.h"

#include "gif/gifheader.h"
#include "machine/errors.h"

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

GifDecoder::GifDecoder(State& s)
    : s_(s), strings_(std::make_unique_for_overwrite<StringTable::Strings>()) {}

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
// counters and where the next pixel goes. The parts are called only at a sub-block or load
// boundary, at a clear code and when a batch of rows is complete.
void GifDecoder::DecodeRaster(int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                              uint16_t height, bool interlaced) {
  if (min_code_size < 2 || min_code_size > 8) return;
  if (width == 0 || height == 0) return;

  input_.Start(s_.pc.dos, gif_, Far(s_, input_buffer_));
  BitBuffer in = input_.Begin();
  StringTable table(Far(s_, table_area_), *strings_, min_code_size);
  RasterRows::Span span = rows_.Start(
      s_.pc, output_, {width, height, left, top, s_.ImageWidth, s_.ImageHeight, interlaced});
  const int clear = table.clear();
  int old_code = 0;
  uint8_t first = 0;
  // The data starts as if after a clear code.
  bool fresh = true;

  for (;;) {
    if (!in.Ready(table.width())) {
      if (input_.LoadAhead(in)) span = rows_.Flush(span.out);
      in = input_.Refill(in, table.width());
      if (input_.ended()) break;
    }
    const int code = in.Take(table.width(), table.mask());
    if (static_cast<unsigned>(code - clear) < 2) {
      if (code != clear) {
        input_.GiveBack(in);  // the end code
        break;
      }
      table.Reset();
      fresh = true;
      continue;
    }
    uint8_t* const out = span.out;
    int len;
    if (fresh) {
      // The first code of the data, or the first after a clear, is a pixel whatever its
      // value; no entry is made for it.
      fresh = false;
      first = static_cast<uint8_t>(code);
      *out = first;
      len = 1;
    } else {
      if (table.Knows(code)) {
        len = table.Write(code, out);
        first = table.First(code);
      } else if (code >= table.free() && table.Knows(old_code)) {
        // Not yet in the table: the old code's string, then the first byte it came after.
        len = table.Write(old_code, out);
        out[len++] = first;
        first = table.First(old_code);
      } else {
        len = table.Walk(code, old_code, first, out);
        first = out[0];
      }
      table.Add(old_code, first);
    }
    old_code = code;
    span.out = out + len;
    if (span.out >= span.limit) span = rows_.Flush(span.out);
  }
  rows_.Flush(span.out);
  input_.RestorePosition();
}

void LoadImagePalette(State& s) {
  try {
    if (FindImageSeparator(s)) ReadDescriptor(s);
  } catch (const RuntimeError& e) {
    constexpr int kIllegalFunctionCall = 5;  // the file ended inside the descriptor
    if (e.code() != kIllegalFunctionCall) throw;
  }
}

}  // namespace mode13
