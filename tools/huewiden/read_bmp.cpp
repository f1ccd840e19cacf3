// SPDX-License-Identifier: GPL-3.0-or-later
// BMP through SDL2's loader, which is opened only when a BMP is read, so that the other
// formats neither load SDL2 nor need it installed.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The declared size, checked before the loader takes memory for it. An OS/2 1.x header has
// 16-bit sizes, the others 32-bit ones, a negative height meaning top-down rows. Plain rows
// must all be in the file; run-length rows make at most 255 pixels of two bytes, and their
// jumps over untouched pixels are allowed a 1,024 x 1,024 picture beyond that.
void CheckHeader(const uint8_t* head, size_t got, uint64_t size) {
  // The loader would take a size from a header cut short, and the memory for it.
  const uint32_t header = got >= 18 ? Little32(&head[14]) : 0;
  if (got < 18 || got < (header == 12 ? 26u : 34u)) {
    throw Refusal("damaged BMP: its header is cut short");
  }
  uint64_t w = 0, h = 0, bits = 0, compression = 0;
  if (header == 12) {
    w = head[18] | head[19] << 8;
    h = head[20] | head[21] << 8;
    bits = head[24] | head[25] << 8;
  } else {
    w = static_cast<uint64_t>(
        std::llabs(static_cast<int64_t>(static_cast<int32_t>(Little32(&head[18])))));
    h = static_cast<uint64_t>(
        std::llabs(static_cast<int64_t>(static_cast<int32_t>(Little32(&head[22])))));
    if (got >= 34) {
      bits = head[28] | head[29] << 8;
      compression = Little32(&head[30]);
    }
  }
  CheckDeclaredSize(w, h);
  const bool run_length = compression == 1 || compression == 2;
  const double per_byte = run_length ? 255.0 / 2 : 8.0 / static_cast<double>(bits ? bits : 1);
  CheckDeclaredData(w, h, size, per_byte, run_length ? 1024 * 1024 : 1024, "the BMP");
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
  CheckHeader(head, got, size);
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
