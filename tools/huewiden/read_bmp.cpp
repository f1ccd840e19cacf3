// SPDX-License-Identifier: GPL-3.0-or-later
// BMP through SDL2's loader, which is opened only when a BMP is read, so that the other
// formats neither load SDL2 nor need it installed.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "read.h"

namespace huewiden {
namespace {

struct Sdl {
  SDL_RWops* (*RWFromFP)(std::FILE*, SDL_bool) = nullptr;
  SDL_Surface* (*LoadBMP_RW)(SDL_RWops*, int) = nullptr;
  SDL_Surface* (*ConvertSurfaceFormat)(SDL_Surface*, Uint32, Uint32) = nullptr;
  void (*FreeSurface)(SDL_Surface*) = nullptr;
  const char* (*GetError)() = nullptr;
};

const Sdl& OpenSdl() {
  static const Sdl sdl = [] {
    Sdl loaded;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return loaded;
    auto bind = [library](auto* function, const char* name) {
      *function = reinterpret_cast<std::remove_pointer_t<decltype(function)>>(dlsym(library, name));
      return *function != nullptr;
    };
    if (!(bind(&loaded.RWFromFP, "SDL_RWFromFP") && bind(&loaded.LoadBMP_RW, "SDL_LoadBMP_RW") &&
          bind(&loaded.ConvertSurfaceFormat, "SDL_ConvertSurfaceFormat") &&
          bind(&loaded.FreeSurface, "SDL_FreeSurface") && bind(&loaded.GetError, "SDL_GetError"))) {
      return Sdl{};
    }
    return loaded;
  }();
  return sdl;
}

uint32_t Little32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// The BMP header as the loader reads it: a 12-byte OS/2 1.x core header with 16-bit sizes,
// or a Windows header of 40 bytes or more with 32-bit ones, a negative height meaning rows
// stored top-down. Other header sizes have no size the loader would take.
struct BmpHeader {
  uint32_t header_size = 0;
  uint32_t pixels_at = 0;  // where the rows start, from the file's start
  uint64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bits = 0;
  uint32_t compression = 0;  // 0 plain rows, 1 and 2 run-length (8- and 4-bit), 3 bit masks
};

constexpr uint32_t kRunLength8 = 1, kRunLength4 = 2, kBitMasks = 3;

BmpHeader ParseHeader(const uint8_t* head, size_t got) {
  // The loader would take a size from a header cut short, and the memory for it.
  BmpHeader bmp;
  bmp.header_size = got >= 18 ? Little32(&head[14]) : 0;
  if (got < 18 || got < (bmp.header_size == 12 ? 26u : 34u)) {
    throw Refusal("damaged BMP: its header is cut short");
  }
  bmp.pixels_at = Little32(&head[10]);
  if (bmp.header_size == 12) {
    bmp.width = head[18] | head[19] << 8;
    bmp.height = head[20] | head[21] << 8;
    bmp.bits = head[24] | head[25] << 8;
    return bmp;
  }
  if (bmp.header_size < 40) {
    throw Refusal("a BMP header of " + std::to_string(bmp.header_size) +
                  " bytes is not one huewiden reads");
  }
  const auto width = static_cast<int32_t>(Little32(&head[18]));
  const auto height = static_cast<int32_t>(Little32(&head[22]));
  if (width < 0) throw Refusal("damaged BMP: it declares a negative width");
  bmp.width = static_cast<uint64_t>(width);
  bmp.top_down = height < 0;
  bmp.height = static_cast<uint64_t>(std::llabs(int64_t{height}));
  bmp.bits = head[28] | head[29] << 8;
  bmp.compression = Little32(&head[30]);
  return bmp;
}

// Refuses, before the loader takes memory for the surface, what it would take memory for in
// vain or read into a wrong picture: bit counts it has no surface for, compression it would
// read as plain rows (JPEG or PNG inside, or CMYK), run-length coding for pixels of another
// size or for rows stored top-down (it would turn them upside down), and sizes the file
// cannot fill. Plain rows must all be in the file, from where the header says they start,
// each padded to 4 bytes as the loader reads it (the last one's padding may be missing when
// pixels are smaller than a byte). Run-length rows make at most 255 pixels of two bytes, and
// their jumps over untouched pixels are allowed a 1,024 x 1,024 picture beyond that.
void CheckHeader(const BmpHeader& bmp, uint64_t size) {
  CheckDeclaredSize(bmp.width, bmp.height);
  // The sizes the loader has a surface for, 1 to 4 bits widened to a byte.
  constexpr std::array<uint32_t, 9> kBitCounts = {1, 2, 4, 8, 12, 15, 16, 24, 32};
  if (std::find(kBitCounts.begin(), kBitCounts.end(), bmp.bits) == kBitCounts.end()) {
    throw Refusal("damaged BMP: pixels of " + std::to_string(bmp.bits) + " bits");
  }
  const bool run_length = bmp.compression == kRunLength8 || bmp.compression == kRunLength4;
  if (bmp.compression > kBitMasks) {
    throw Refusal("a BMP compressed by method " + std::to_string(bmp.compression) +
                  " is not read (only plain, run-length and bit-field BMPs are)");
  }
  if (run_length && bmp.bits != (bmp.compression == kRunLength8 ? 8u : 4u)) {
    throw Refusal("damaged BMP: it declares run-length coding of " +
                  std::string(bmp.compression == kRunLength8 ? "8" : "4") +
                  "-bit pixels for pixels of " + std::to_string(bmp.bits) + " bits");
  }
  if (run_length && bmp.top_down) {
    throw Refusal("damaged BMP: a run-length coded picture with its rows top-down");
  }
  const uint64_t data = size > bmp.pixels_at ? size - bmp.pixels_at : 0;
  bool fits = false;
  if (run_length) {
    fits = static_cast<double>(bmp.width) * static_cast<double>(bmp.height) <=
           static_cast<double>(data) * 255.0 / 2 + 1024.0 * 1024.0;
  } else {
    // Pixels of a byte or more are read a surface row at a time, padding included.
    const uint64_t row_bytes =
        bmp.bits < 8 ? (bmp.width * bmp.bits + 7) / 8 : bmp.width * ((bmp.bits + 7) / 8);
    const uint64_t stride = (row_bytes + 3) / 4 * 4;
    const uint64_t last = bmp.bits < 8 ? row_bytes : stride;
    fits = (bmp.height - 1) * stride + last <= data;
  }
  if (!fits) {
    throw Refusal("the BMP declares " + std::to_string(bmp.width) + " x " +
                  std::to_string(bmp.height) + " pixels, more than its " + std::to_string(size) +
                  " bytes can hold; refused before memory is taken for them");
  }
}

Picture IndexedPicture(const SDL_Surface& surface) {
  const SDL_Palette* palette = surface.format->palette;
  Picture picture;
  picture.width = surface.w;
  picture.height = surface.h;
  picture.indexed = true;
  for (int i = 0; i < palette->ncolors && i < 256; ++i) {
    picture.palette.push_back({palette->colors[i].r, palette->colors[i].g, palette->colors[i].b});
  }
  picture.pixels.resize(picture.PixelCount());
  for (int y = 0; y < picture.height; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(surface.pixels) + size_t(y) * size_t(surface.pitch);
    std::memcpy(&picture.pixels[size_t(y) * size_t(picture.width)], row, size_t(picture.width));
  }
  for (uint8_t index : picture.pixels) {
    if (index >= picture.palette.size()) picture.palette.resize(index + size_t{1});
  }
  return picture;
}

Picture ColourPicture(const SDL_Surface& rgba, Rgb background) {
  Picture picture;
  picture.width = rgba.w;
  picture.height = rgba.h;
  picture.pixels.resize(picture.PixelCount() * 3);
  uint8_t* out = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    const auto* in = static_cast<const uint8_t*>(rgba.pixels) + size_t(y) * size_t(rgba.pitch);
    for (int x = 0; x < picture.width; ++x, in += 4, out += 3) {
      if (in[3] == 0) {
        if (picture.clear.empty()) picture.clear.resize(picture.PixelCount());
        picture.clear[size_t(y) * size_t(picture.width) + size_t(x)] = 1;
      }
      out[0] = Compose(in[0], in[3], background.r);
      out[1] = Compose(in[1], in[3], background.g);
      out[2] = Compose(in[2], in[3], background.b);
    }
  }
  return picture;
}

}  // namespace

Picture ReadBmp(std::FILE* file, uint64_t size, const ReadOptions& options) {
  uint8_t head[34] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  CheckHeader(ParseHeader(head, got), size);
  const Sdl& sdl = OpenSdl();
  if (!sdl.LoadBMP_RW) throw Refusal("a BMP is read through SDL2 (libSDL2-2.0.so.0), not found");
  SDL_RWops* stream = sdl.RWFromFP(file, SDL_FALSE);
  SDL_Surface* loaded = stream ? sdl.LoadBMP_RW(stream, 1) : nullptr;
  if (!loaded) throw Refusal(std::string("damaged BMP: ") + sdl.GetError());
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(loaded, sdl.FreeSurface);
  if (surface->format->BitsPerPixel == 8 && surface->format->palette) {
    return IndexedPicture(*surface);
  }
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> rgba(
      sdl.ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_RGBA32, 0), sdl.FreeSurface);
  if (!rgba) throw Refusal(std::string("BMP pixels cannot be read: ") + sdl.GetError());
  return ColourPicture(*rgba, options.background);
}

}  // namespace huewiden
