// SPDX-License-Identifier: GPL-3.0-or-later
#include "write.h"

#include <gif_lib.h>

#include <cstring>

namespace huewiden {
namespace {

// UserData is the vector passed to EGifOpen; returning the full count tells giflib the write
// succeeded, as a shorter one would count as a failure.
int AppendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

}  // namespace

std::vector<uint8_t> EncodeGif87a(const Picture& picture) {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, AppendBytes, &error);
  if (!gif) throw Refusal(std::string("giflib: ") + GifErrorString(error));
  EGifSetGifVersion(gif, false);
  GifColorType colours[256] = {};
  // Entries past 255 are dropped; the map's size stays 256 because giflib accepts only powers of
  // two.
  for (size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
    colours[i] = {picture.palette[i].r, picture.palette[i].g, picture.palette[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool written =
      map && EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
      EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  // EGifPutLine takes a non-const row and may mask its pixels in place, so each line goes through
  // this copy.
  std::vector<GifPixelType> row(static_cast<size_t>(picture.width));
  for (int y = 0; written && y < picture.height; ++y) {
    std::memcpy(row.data(), &picture.pixels[size_t(y) * picture.width], row.size());
    written = EGifPutLine(gif, row.data(), picture.width) == GIF_OK;
  }
  // Read before EGifCloseFile, which frees gif.
  if (!written) error = gif->Error;
  GifFreeMapObject(map);
  int close_error = 0;
  // Closing appends the GIF trailer, so bytes is complete only afterwards; a close error is
  // reported only if no earlier one occurred.
  if (EGifCloseFile(gif, &close_error) == GIF_ERROR && written) {
    written = false;
    error = close_error;
  }
  if (!written) throw Refusal(std::string("giflib: ") + GifErrorString(error));
  return bytes;
}

}  // namespace huewiden
