// The image descriptor and the LZW raster decoder, which fills the open TEMP.RAW.
//
// Input: after the header, GifFile (numbered file 1) is searched byte by byte for the image
// separator "," and the descriptor is read field by field (a field cut off by the end of
// the file is run-time error 5). The raster itself is read through GifFile's DOS handle in
// loads of 61,440 bytes into the first bytes of the input buffer (WorkBuffer), going on
// where the byte-wise reading stopped; when decoding is over the handle is moved back to
// just after the last raster byte used. Sub-block rules: a length byte of 0 ends the
// raster and is not consumed; a load that yields nothing ends it; when a byte uses up a
// full load the next byte (also the data byte after a length byte) comes from a fresh
// load, and when it uses up a shorter load the file has ended and that byte is not used.
//
// String table: suffix bytes for codes 0..4095 at offset code of the table area
// (PictureBuffer), prefix words, little-endian, at 4096 + 2 × code. The area is not
// cleared; entries are stored as codes arrive, so afterwards it holds what the raster
// built. The prefix walk of one code stacks at most 4,096 values: it stops once 4,095 are
// stacked, so that the string's first byte (the low 8 bits of where the walk stopped)
// still fits, and corrupt data gives garbage pixels, never a hang.
//
// Output: every finished row is one seek and one write to the output handle, and one
// chance for the front-end to show the screen. A row cut short by the end of the data is
// not written; later rows keep what the file held. Pixels after the last row (of the last
// interlace pass) are dropped, but the codes are still read to the end of the raster.
//
// Decisions where GIF87a allows more than the converter was made for:
// - A local colour table (descriptor flags bit 7) holds the colours the image's indices
//   mean: it is read into the palette buffer, over the global table's entries, before the
//   minimum code size byte. It is never taken for raster data. LoadImagePalette does the
//   same for a run that reuses TEMP.RAW, so both paths end with the same palette.
// - TEMP.RAW holds the logical screen (ImageWidth × ImageHeight). Pixel (r, c) of an image
//   placed at (left, top) goes to screen position (top + r, left + c); rows and columns
//   outside the screen are dropped, so nothing is ever written outside the screen's bytes.
//   A row's visible part is written with one seek and one write at
//   (top + r) × ImageWidth + left; for an image that fills the screen that is width bytes
//   at row × width. The row buffer holds 2,048 columns (the widest screen the converter
//   accepts): a descriptor wider than that has its columns past 2,048 dropped.
// - A descriptor width or height of 0 has no pixels: nothing is decoded (as for a minimum
//   code size outside 2..8), so there is no row that could never finish. A logical
//   screen of width or height 0 receives nothing; the raster is still read to its end.
// - The old code and the first byte start at 0 in each raster, so a raster whose first
//   code is not a clear code decodes the same way every time.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// The handle of the open, pre-sized TEMP.RAW.
void SetDecoderOutput(State& s, int16_t& handle);
// The string table area (PictureBuffer), the input buffer (WorkBuffer) and GifFile's DOS
// handle. The input buffer starts empty.
void SetDecoderInput(State& s, const BufferAddress& table, const BufferAddress& input,
                     int16_t& gif_handle);

// Finds the separator, reads the descriptor (and a local colour table) and decodes the
// raster. message (emptied by the caller) becomes "Bad GIF separator !" when the file ends
// before a ","; it stays empty otherwise, also when decoding stops early.
void ReadImageAndDecode(State& s, std::string& message);

// For a run that reuses TEMP.RAW: finds the separator and reads the descriptor and a local
// colour table as ReadImageAndDecode does, but decodes nothing. It never ends the run: a
// file without a separator, or one that ends inside the descriptor, leaves the palette as
// far as it got.
void LoadImagePalette(State& s);

// Decodes one raster from GifFile's handle into the output. Nothing happens for a minimum
// code size outside 2..8 or an image without pixels.
void DecodeRaster(State& s, int min_code_size, uint16_t left, uint16_t top, uint16_t width,
                  uint16_t height, bool interlaced);

}  // namespace mode13
