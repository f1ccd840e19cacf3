// SPDX-License-Identifier: GPL-3.0-or-later
// The image descriptor and the LZW raster decoder, which fills the open TEMP.RAW.
//
// After the header, GifFile (numbered file 1) is searched byte by byte for the image
// separator "," and the descriptor is read field by field (a field cut off by the end of
// the file is run-time error 5). The raster itself is read through GifFile's DOS handle,
// going on where the byte-wise reading stopped.
//
// The decoder does three jobs, each in a part of its own: the input (raster_input.h), the
// string table (string_table.h) and the rows (raster_rows.h).
//
// Decisions where GIF87a allows more than the converter was made for:
// - A local colour table (descriptor flags bit 7) holds the colours the image's indices
//   mean: it is read into the palette buffer, over the global table's entries, before the
//   minimum code size byte. It is never taken for raster data. LoadImagePalette does the
//   same for a run that reuses TEMP.RAW, so both paths end with the same palette.
// - TEMP.RAW holds the logical screen: an image that does not fill it is placed at its
//   left and top and clipped to it (raster_rows.h).
// - A descriptor width or height of 0 has no pixels: nothing is decoded (as for a minimum
//   code size outside 2..8), so there is no row that could never finish. A logical
//   screen of width or height 0 receives nothing; the raster is still read to its end.
// - The data starts as if after a clear code, whether or not it begins with one: a raster
//   that leaves out its first clear code, or repeats one, decodes as GIF decoders take it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gif/raster_input.h"
#include "gif/raster_rows.h"
#include "gif/string_table.h"
#include "state/state.h"

namespace mode13 {

// One run's decoder, owned by whoever builds the work file. It holds the set-up values
// and, beside the table area, its own view of the strings and a buffer of rows; it
// allocates nothing once built.
class GifDecoder {
 public:
  explicit GifDecoder(State& s);
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // The handle of the open, pre-sized TEMP.RAW.
  void SetDecoderOutput(int16_t& handle);
  // The string table area (PictureBuffer), the input buffer (WorkBuffer) and GifFile's DOS
  // handle. The input buffer starts empty.
  void SetDecoderInput(const BufferAddress& table, const BufferAddress& input, int16_t& gif_handle);

  // Finds the separator, reads the descriptor (and a local colour table) and decodes the
  // raster. message (emptied by the caller) becomes "Bad GIF separator !" when the file
  // ends before a ","; it stays empty otherwise, also when decoding stops early.
  void ReadImageAndDecode(std::string& message);

  // Decodes one raster from GifFile's handle into the output. Nothing happens for a
  // minimum code size outside 2..8 or an image without pixels.
  void DecodeRaster(int min_code_size, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                    bool interlaced);

 private:
  State& s_;
  uint16_t output_ = 0;
  BufferAddress table_area_;
  BufferAddress input_buffer_;
  uint16_t gif_ = 0;
  std::unique_ptr<StringTable::Strings> strings_;
  RasterInput input_;
  RasterRows rows_;
};

// Decodes GifFile's image, from just after its header, into the open and pre-sized work
// file of the handle, with PictureBuffer as the string table area and WorkBuffer as the
// input buffer. MessageText is emptied first and holds the decoder's message after:
// "Bad GIF separator !" when the file ends before a ",".
void DecodeImageInto(State& s, int16_t& work_handle);

// For a run that reuses TEMP.RAW: finds the separator and reads the descriptor and a local
// colour table as ReadImageAndDecode does, but decodes nothing. It never ends the run: a
// file without a separator, or one that ends inside the descriptor, leaves the palette as
// far as it got.
void LoadImagePalette(State& s);

}  // namespace mode13
