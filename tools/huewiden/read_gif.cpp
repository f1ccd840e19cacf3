// SPDX-License-Identifier: GPL-3.0-or-later
// GIF through giflib, either version: the frames up to the wanted one, each drawn over what
// the earlier ones left as their disposal says, on a screen that starts as the background.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "read.h"
#include "rules/text.h"

namespace huewiden {
namespace {

// One 12-bit LZW code stands for at most 4,096 pixels, so a byte of raster data makes at
// most 2,731. A screen may be larger than its frames cover (the rest is background), up to
// the allowance of 1,024 x 1,024 whatever the file's size.
constexpr double kLzwPixelsPerByte = 4096.0 * 8 / 12;
constexpr uint64_t kScreenAllowance = uint64_t{1024} * 1024;
constexpr uint16_t kUncovered = 256;  // in the index canvas: no frame drew here

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

int ReadFromStream(GifFileType* gif, GifByteType* into, int count) {
  return static_cast<int>(
      std::fread(into, 1, static_cast<size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

std::string GifProblem(int code) {
  const char* text = GifErrorString(code);
  std::string problem = text ? text : "unknown giflib error";
  // giflib's texts read "Failed to read from given file"; keep them but start lower case.
  if (!problem.empty()) problem[0] = mode13::rules::AsciiLower(problem[0]);
  return problem;
}

[[noreturn]] void Damaged(GifFileType* gif) {
  throw Refusal("damaged GIF: " + GifProblem(gif->Error));
}

bool SameTable(const std::vector<GifColorType>& a, const ColorMapObject* b) {
  if (a.size() != static_cast<size_t>(b->ColorCount)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const GifColorType &p = a[i], &q = b->Colors[i];
    if (p.Red != q.Red || p.Green != q.Green || p.Blue != q.Blue) return false;
  }
  return true;
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The screen as the frames leave it: the colours, and beside them the indices, which stay
// meaningful while every frame drawn uses one colour table.
class Canvas {
 public:
  Canvas(int width, int height, Rgb background)
      : width_(width),
        background_(background),
        colours_(size_t(width) * size_t(height), background),
        indices_(size_t(width) * size_t(height), kUncovered) {}

  // What the previous frame asked to be done with its rectangle, then the new frame's own
  // disposal taken (and the screen kept aside when it asks for it back).
  void StartFrame(int disposal, const Rect& rect) {
    if (disposal_ == DISPOSE_BACKGROUND) {
      for (int y = last_.top; y < last_.bottom; ++y) {
        for (int x = last_.left; x < last_.right; ++x) Set(x, y, background_, kUncovered);
      }
    } else if (disposal_ == DISPOSE_PREVIOUS && !saved_colours_.empty()) {
      colours_ = saved_colours_;
      indices_ = saved_indices_;
    }
    disposal_ = disposal;
    last_ = rect;
    if (disposal == DISPOSE_PREVIOUS) {
      saved_colours_ = colours_;
      saved_indices_ = indices_;
    }
  }

  // One decoded row of the frame at screen row y, clipped to the frame's rectangle.
  void DrawRow(int y, int frame_left, const GifPixelType* line, const ColorMapObject& map,
               int transparent) {
    for (int x = last_.left; x < last_.right; ++x) {
      const int index = line[x - frame_left];
      if (index == transparent) continue;
      if (index < map.ColorCount) {
        const GifColorType& c = map.Colors[index];
        Set(x, y, {c.Red, c.Green, c.Blue}, static_cast<uint16_t>(index));
      } else {
        Set(x, y, {}, static_cast<uint16_t>(index));  // past the table: black, as viewers show
      }
    }
  }

  const std::vector<Rgb>& colours() const { return colours_; }
  const std::vector<uint16_t>& indices() const { return indices_; }

 private:
  void Set(int x, int y, Rgb colour, uint16_t index) {
    const size_t at = size_t(y) * size_t(width_) + size_t(x);
    colours_[at] = colour;
    indices_[at] = index;
  }

  int width_;
  Rgb background_;
  std::vector<Rgb> colours_;
  std::vector<uint16_t> indices_;
  std::vector<Rgb> saved_colours_;
  std::vector<uint16_t> saved_indices_;
  int disposal_ = DISPOSAL_UNSPECIFIED;
  Rect last_;
};

// What the frames so far have shown about the picture.
struct Progress {
  int frame = 0;
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // The first frame's table, copied: giflib frees a frame's own table when it reads the
  // next frame's descriptor.
  std::optional<std::vector<GifColorType>> table;
  bool one_table = true;
  int transparent = NO_TRANSPARENT_COLOR;  // the wanted frame's
};

Gif OpenGif(std::FILE* file, uint64_t size) {
  int code = 0;
  Gif gif(DGifOpen(file, ReadFromStream, &code));
  if (!gif) throw Refusal(GifProblem(code));
  CheckDeclaredSize(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight));
  CheckDeclaredData(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), size,
                    kLzwPixelsPerByte, kScreenAllowance, "its screen");
  return gif;
}

// An extension block: a graphic control block is kept for the next frame, the rest skipped.
void ReadExtension(GifFileType* gif, Progress* progress) {
  int function = 0;
  GifByteType* data = nullptr;
  if (DGifGetExtension(gif, &function, &data) == GIF_ERROR) Damaged(gif);
  if (function == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
    DGifExtensionToGCB(data[0], data + 1, &progress->control);
  }
  while (data) {
    if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) Damaged(gif);
  }
}

// A frame of no pixels still has its raster blocks, passed over here.
void SkipRaster(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) Damaged(gif);
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) Damaged(gif);
  }
}

// The frame's rows decoded onto the canvas. Interlaced rows come in four passes: every 8th
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1. The wanted frame is decoded
// only as far down as the screen reaches.
void DrawFrame(GifFileType* gif, uint64_t size, bool wanted, Canvas* canvas, Progress* progress) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) Damaged(gif);
  ++progress->frame;
  const GifImageDesc& image = gif->Image;
  const std::string name = "frame " + std::to_string(progress->frame);
  if (image.Width < 0 || image.Height < 0) throw Refusal(name + " has a negative size");
  if (uint64_t(image.Width) * uint64_t(image.Height) > kMaxPixels) {
    throw Refusal(name + " declares " + std::to_string(image.Width) + " x " +
                  std::to_string(image.Height) + " pixels, more than huewiden takes");
  }
  CheckDeclaredData(uint64_t(image.Width), uint64_t(image.Height), size, kLzwPixelsPerByte, 4096,
                    name);
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
  if (!map) throw Refusal(name + " has no colour table");
  if (!progress->table) progress->table.emplace(map->Colors, map->Colors + map->ColorCount);
  progress->one_table = progress->one_table && SameTable(*progress->table, map);
  progress->transparent = progress->control.TransparentColor;
  const int width = gif->SWidth, height = gif->SHeight;
  const Rect rect{std::min(image.Left, width), std::min(image.Top, height),
                  std::min(image.Left + image.Width, width),
                  std::min(image.Top + image.Height, height)};
  canvas->StartFrame(progress->control.DisposalMode, rect);
  progress->control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  if (image.Width == 0 || image.Height == 0) {
    SkipRaster(gif);
    return;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(image.Width));
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = image.Interlace ? kStart[pass] : 0, step = image.Interlace ? kStep[pass] : 1;
    for (int row = start; row < image.Height; row += step) {
      const int y = image.Top + row;
      if (wanted && !image.Interlace && y >= height) return;
      if (DGifGetLine(gif, line.data(), image.Width) == GIF_ERROR) Damaged(gif);
      if (y < height) canvas->DrawRow(y, image.Left, line.data(), *map, progress->transparent);
    }
  }
}

// All frames drawn with one table: the picture stays indexed, with the uncovered pixels at
// an index of the background colour.
Picture IndexedPicture(int width, int height, const Canvas& canvas, const Progress& progress,
                       Rgb background) {
  const std::vector<GifColorType>& table = *progress.table;
  const std::vector<uint16_t>& indices = canvas.indices();
  const size_t count = indices.size();
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.indexed = true;
  for (const GifColorType& c : table) picture.palette.push_back({c.Red, c.Green, c.Blue});
  picture.pixels.resize(count);
  bool uncovered = false;
  for (size_t i = 0; i < count; ++i) {
    if (indices[i] == kUncovered) {
      uncovered = true;
      continue;
    }
    picture.pixels[i] = static_cast<uint8_t>(indices[i]);
    if (picture.pixels[i] >= picture.palette.size()) {
      picture.palette.resize(picture.pixels[i] + size_t{1});  // black past the table
    }
  }
  if (!uncovered) return picture;
  // BackgroundIndex judges use from the pixels: give it only the covered ones.
  Picture visible = picture;
  visible.pixels.clear();
  for (size_t i = 0; i < count; ++i) {
    if (indices[i] != kUncovered) visible.pixels.push_back(picture.pixels[i]);
  }
  const int index = BackgroundIndex(visible, background, progress.transparent);
  picture.palette = visible.palette;
  picture.clear.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (indices[i] == kUncovered) {
      picture.pixels[i] = static_cast<uint8_t>(index);
      picture.clear[i] = 1;
    }
  }
  return picture;
}

Picture ColourPicture(int width, int height, const Canvas& canvas) {
  const std::vector<Rgb>& colours = canvas.colours();
  const std::vector<uint16_t>& indices = canvas.indices();
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(colours.size() * 3);
  for (size_t i = 0; i < colours.size(); ++i) {
    picture.pixels[3 * i] = colours[i].r;
    picture.pixels[3 * i + 1] = colours[i].g;
    picture.pixels[3 * i + 2] = colours[i].b;
    if (indices[i] == kUncovered) {
      if (picture.clear.empty()) picture.clear.resize(colours.size());
      picture.clear[i] = 1;
    }
  }
  return picture;
}

}  // namespace

Picture ReadGif(std::FILE* file, uint64_t size, const ReadOptions& options) {
  Gif gif = OpenGif(file, size);
  const int width = gif->SWidth, height = gif->SHeight;
  Canvas canvas(width, height, options.background);
  Progress progress;
  while (progress.frame < options.frame) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) Damaged(gif.get());
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      ReadExtension(gif.get(), &progress);
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      DrawFrame(gif.get(), size, progress.frame + 1 == options.frame, &canvas, &progress);
    }
  }
  if (progress.frame == 0) throw Refusal("the GIF holds no image");
  if (progress.frame < options.frame) {
    throw Refusal("the GIF has " + std::to_string(progress.frame) + " frame" +
                  (progress.frame == 1 ? "" : "s") + ", no frame " + std::to_string(options.frame));
  }
  return progress.one_table ? IndexedPicture(width, height, canvas, progress, options.background)
                            : ColourPicture(width, height, canvas);
}

}  // namespace huewiden
