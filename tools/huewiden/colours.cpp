// SPDX-License-Identifier: GPL-3.0-or-later
#include "colours.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "rules/averaging.h"
#include "rules/screen.h"

namespace huewiden {
namespace {

// Gives 0x00RRGGBB, so sorting the packed values orders them by red, then green, then blue.
uint32_t Pack(const uint8_t* p) {
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// The distinct colours of a true-colour picture, ascending, or none if more than limit.
std::vector<uint32_t> DistinctColours(const Picture& picture, int limit) {
  std::unordered_map<uint32_t, bool> seen;
  const size_t count = size_t(picture.width) * picture.height;
  // No packed colour has its top byte set, so the first pixel never matches this. Comparing with
  // the previous pixel spares a lookup for each further pixel of a run.
  uint32_t last = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t colour = Pack(&picture.pixels[3 * i]);
    if (colour == last) continue;
    last = colour;
    // Scanning stops at the first colour past the limit: with 256 allowed, the 257th distinct
    // colour returns the empty list.
    if (seen.emplace(colour, true).second && seen.size() > size_t(limit)) return {};
  }
  std::vector<uint32_t> colours;
  for (const auto& entry : seen) colours.push_back(entry.first);
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Needs every colour of the picture in colours, and at most 256 of them so that an index fits a
// byte. A colour missing from the list would silently get index 0 from the map's operator[].
Picture Exact(const Picture& picture, const std::vector<uint32_t>& colours) {
  Picture indexed;
  indexed.width = picture.width;
  indexed.height = picture.height;
  indexed.indexed = true;
  std::unordered_map<uint32_t, uint8_t> index;
  for (size_t i = 0; i < colours.size(); ++i) {
    index[colours[i]] = static_cast<uint8_t>(i);
    indexed.palette.push_back({static_cast<uint8_t>(colours[i] >> 16),
                               static_cast<uint8_t>(colours[i] >> 8),
                               static_cast<uint8_t>(colours[i])});
  }
  const size_t count = size_t(picture.width) * picture.height;
  indexed.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) indexed.pixels[i] = index[Pack(&picture.pixels[3 * i])];
  return indexed;
}

// libimagequant's speed, 1 (slowest) to 10: 8 keeps its palette as good for the converter's
// picture as the default 4 at a third of the time.
constexpr int kSpeed = 8;

// One deleter serves all three handle types; the overload is chosen by the pointer.
struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

Picture Quantize(const Picture& picture, const ColourOptions& options) {
  const size_t count = size_t(picture.width) * picture.height;
  // libimagequant reads these pixels through the pointer it is given, so the buffer must outlive
  // image. Being declared earlier, it is destroyed later.
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    rgba[4 * i] = picture.pixels[3 * i];
    rgba[4 * i + 1] = picture.pixels[3 * i + 1];
    rgba[4 * i + 2] = picture.pixels[3 * i + 2];
    // Every pixel is opaque, so the palette needs no entry for transparency.
    rgba[4 * i + 3] = 255;
  }
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  liq_set_max_colors(attr.get(), options.colours);
  // The VGA keeps six bits of each component: colours closer than that are one colour.
  liq_set_min_posterization(attr.get(), 2);
  liq_set_speed(attr.get(), kSpeed);
  std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_rgba(attr.get(), rgba.data(), picture.width, picture.height, 0));
  if (!image) throw Refusal("libimagequant cannot take the picture");
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    throw Refusal("libimagequant found no palette for the picture");
  }
  std::unique_ptr<liq_result, LiqFree> result(raw);
  // Must be set before the remapping below, which is where dithering happens.
  liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
  Picture indexed;
  indexed.width = picture.width;
  indexed.height = picture.height;
  indexed.indexed = true;
  indexed.pixels.resize(count);
  if (liq_write_remapped_image(result.get(), image.get(), indexed.pixels.data(), count) != LIQ_OK) {
    throw Refusal("libimagequant could not map the picture to its palette");
  }
  // Read after the remapping, because that step can still adjust the palette. The entries belong
  // to result and are copied out before it is freed.
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count; ++i) {
    indexed.palette.push_back(
        {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
  }
  return indexed;
}

}  // namespace

// Works out the average at each pixel position in six-bit components, counts those the palette
// lacks, and ranks them by count. Every pixel index must lie within palette, since it is used
// unchecked.
std::vector<Rgb> AveragingMixes(const std::vector<const Picture*>& pictures,
                                const std::vector<Rgb>& palette, size_t wanted) {
  auto six = [](uint8_t v) { return v >> 2; };
  // An 18-bit key with six bits per component: (63, 0, 1) becomes 63 * 4096 + 1 = 258049.
  auto pack = [](int r, int g, int b) { return uint32_t(r) << 12 | uint32_t(g) << 6 | b; };
  std::vector<uint32_t> present;
  for (const Rgb& c : palette) present.push_back(pack(six(c.r), six(c.g), six(c.b)));
  // Sorted for the binary search made at each pixel position below.
  std::sort(present.begin(), present.end());
  std::unordered_map<uint32_t, uint32_t> mixes;
  for (const Picture* one : pictures) {
    const Picture& picture = *one;
    const int w = picture.width, h = picture.height;
    // The samples the converter averages for one output pixel, as (column, row) offsets in a
    // block of three rows, and how it divides their sum, by the size it chooses them for.
    const int samples = mode13::rules::kSampleCount[static_cast<size_t>(
        mode13::rules::ChooseAveragingLevel(static_cast<unsigned>(w), static_cast<unsigned>(h)))];
    const long block = 3L * w, size = long(w) * h;
    // The last row starts no average, so a picture of one row yields no mixes.
    for (int y = 0; y + 1 < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum[3] = {0, 0, 0};
        for (int i = 0; i < samples; ++i) {
          // Past a row's end the converter reads on into the next row, as this does.
          const mode13::rules::Sample& sample = mode13::rules::kSamples[static_cast<size_t>(i)];
          // In a picture 320 wide, x = 319 with a column offset of 1 and row offset 0 gives 320,
          // the first pixel of the next row. The two limits that follow keep the position within
          // the three-row block and then within the picture, so near the bottom the last pixel
          // stands for those beyond it.
          const long at = long(x) + sample.column + long(sample.row) * w;
          const long pixel = long(y) * w + std::min(at, block - 1);
          const Rgb& c = palette[picture.pixels[size_t(std::min(pixel, size - 1))]];
          sum[0] += six(c.r);
          sum[1] += six(c.g);
          sum[2] += six(c.b);
        }
        // Division drops the remainder: a sum of 10 over 4 samples would give 2. The average is
        // taken on six-bit values, not on the eight-bit ones, which could round differently.
        const uint32_t mix = pack(sum[0] / samples, sum[1] / samples, sum[2] / samples);
        if (!std::binary_search(present.begin(), present.end(), mix)) ++mixes[mix];
      }
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranked;  // (count, colour)
  for (const auto& [mix, count] : mixes) ranked.push_back({count, mix});
  // Equal counts are ordered by the lower packed colour, so the result does not depend on the hash
  // map's order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  auto widen = [](uint32_t v) { return mode13::rules::WidenComponent(static_cast<uint8_t>(v)); };
  std::vector<Rgb> result;
  for (const auto& [count, mix] : ranked) {
    if (result.size() >= wanted) break;
    // Undoes pack: red is the bits above 12, green the middle six and blue the lowest six, each
    // then widened to eight bits.
    result.push_back({widen(mix >> 12), widen(mix >> 6 & 63), widen(mix & 63)});
  }
  return result;
}

void PadWithMixes(Picture& picture) {
  if (!picture.indexed || picture.palette.size() >= 256) return;
  // A table of 200 colours asks for 56 mixes. Fewer may come back, and the table then stays
  // shorter than 256. The mixes are in a vector of their own, so the palette can grow during the
  // loop.
  for (const Rgb& mix : AveragingMixes({&picture}, picture.palette, 256 - picture.palette.size())) {
    picture.palette.push_back(mix);
  }
}

// The converter's colour averaging never writes the screen's last column, which keeps
// index 0: the entry the right edge uses most is swapped into place 0.
void RightEdgeFirst(Picture& picture) {
  std::array<size_t, 256> uses{};
  for (int y = 0; y < picture.height; ++y) {
    ++uses[picture.pixels[size_t(y) * picture.width + picture.width - 1]];
  }
  // max_element returns the first of equal maxima, so a tie goes to the lowest index, and entry 0
  // stays where it is if it shares the lead.
  const uint8_t edge =
      static_cast<uint8_t>(std::max_element(uses.begin(), uses.end()) - uses.begin());
  if (edge == 0) return;
  std::swap(picture.palette[0], picture.palette[edge]);
  // The indices are exchanged along with the palette entries, so the picture looks the same. With
  // edge 7, each 0 becomes 7 and each 7 becomes 0, in one pass so that no pixel is changed back.
  for (uint8_t& index : picture.pixels) {
    if (index == 0) {
      index = edge;
    } else if (index == edge) {
      index = 0;
    }
  }
}

Picture ToIndexed(const Picture& picture, const ColourOptions& options, bool* reduced) {
  *reduced = false;
  if (picture.indexed) {
    std::array<bool, 256> used{};
    for (uint8_t index : picture.pixels) used[index] = true;
    // Counts the indices in use, not the table's length: a 256-entry table with 30 in use passes a
    // limit of 32. The picture is then returned as it is, without the right-edge swap.
    if (std::count(used.begin(), used.end(), true) <= options.colours) return picture;
    Picture colours;
    colours.width = picture.width;
    colours.height = picture.height;
    colours.pixels.resize(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      const Rgb& c = picture.palette[picture.pixels[i]];
      colours.pixels[3 * i] = c.r;
      colours.pixels[3 * i + 1] = c.g;
      colours.pixels[3 * i + 2] = c.b;
    }
    // Going through true colour merges entries that hold the same colour, so a picture with too
    // many indices may still fit exactly and not be reduced.
    return ToIndexed(colours, options, reduced);
  }
  std::vector<uint32_t> colours = DistinctColours(picture, options.colours);
  Picture indexed;
  if (!colours.empty()) {
    indexed = Exact(picture, colours);
  } else {
    *reduced = true;
    indexed = Quantize(picture, options);
  }
  // Both routes end here, since neither orders its palette by the right edge.
  RightEdgeFirst(indexed);
  return indexed;
}

}  // namespace huewiden
