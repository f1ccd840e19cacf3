// SPDX-License-Identifier: GPL-3.0-or-later
#include "table.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_set>

#include "colours.h"
#include "rules/averaging.h"
#include "rules/screen.h"

namespace huewiden {
namespace {

// libimagequant's speed, 1 (slowest) to 10: for several pictures 6 gave the converter's
// pictures of eight real ones a higher PSNR than 8 (by 0.5 to 1.5 dB) and as high as 4, in
// half of 4's time.
constexpr int kSpeed = 6;
// Rounds of refinement after libimagequant's choice: two gained 0.2 to 1 dB, more little.
constexpr int kRefinements = 2;

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};

uint32_t Pack(Rgb c) {
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}
Rgb Unpack(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Rgb ColourAt(const Picture& picture, size_t i) {
  if (picture.indexed) return picture.palette[picture.pixels[i]];
  return {picture.pixels[3 * i], picture.pixels[3 * i + 1], picture.pixels[3 * i + 2]};
}

bool Skipped(const Picture& picture, size_t i, const TableRules& rules) {
  return rules.transparent >= 0 && !picture.clear.empty() && picture.clear[i];
}

// The distinct colours the pixels show (leaving out those going to the transparent entry),
// or none when there are more than limit.
std::vector<uint32_t> DistinctColours(const std::vector<Picture>& pictures, const TableRules& rules,
                                      size_t limit) {
  std::unordered_set<uint32_t> seen;
  for (const Picture& picture : pictures) {
    const size_t count = picture.PixelCount();
    for (size_t i = 0; i < count; ++i) {
      if (Skipped(picture, i, rules)) continue;
      if (seen.insert(Pack(ColourAt(picture, i))).second && seen.size() > limit) return {};
    }
  }
  std::vector<uint32_t> colours(seen.begin(), seen.end());
  std::sort(colours.begin(), colours.end());
  return colours;
}

// What the converter shows of a picture, 320 x 200 pixels each: the pixel interpolation
// samples and the mean colour averaging makes at the picture's level (clear where the
// sampled pixel is). Given to libimagequant and to the refinement beside the pictures
// themselves, they weigh the colours the screen will hold.
std::vector<Picture> ConverterViews(const Picture& picture) {
  namespace rules = mode13::rules;
  constexpr int kWidth = rules::kPictureWidth, kHeight = rules::kPictureHeight;
  const int w = picture.width, h = picture.height;
  const int level = rules::ChooseAveragingLevel(unsigned(w), unsigned(h));
  const int samples = rules::kSampleCount[size_t(level)];
  std::vector<Picture> views(2);
  for (Picture& view : views) {
    view.width = kWidth;
    view.height = kHeight;
    view.pixels.resize(view.PixelCount() * 3);
    if (!picture.clear.empty()) view.clear.resize(view.PixelCount());
  }
  for (int y = 0; y < kHeight; ++y) {
    // The row the converter reads for output row y, and the column for x (its column map).
    const long record = std::lround(double(h) * (y + 1) / kHeight);
    const int row = static_cast<int>(std::clamp(record - 1, 0L, long(h - 1)));
    for (int x = 0; x < kWidth; ++x) {
      const int sx = static_cast<int>(long(w) * x / kWidth);
      const size_t out = size_t(y) * kWidth + size_t(x);
      const size_t at = size_t(row) * size_t(w) + size_t(sx);
      const Rgb c = ColourAt(picture, at);
      views[0].pixels[3 * out] = c.r;
      views[0].pixels[3 * out + 1] = c.g;
      views[0].pixels[3 * out + 2] = c.b;
      int sum[3] = {0, 0, 0};
      for (int i = 0; i < samples; ++i) {
        const rules::Sample sample = rules::kSamples[size_t(i)];
        const int px = std::min(w - 1, sx + sample.column), py = std::min(h - 1, row + sample.row);
        const Rgb d = ColourAt(picture, size_t(py) * size_t(w) + size_t(px));
        sum[0] += d.r, sum[1] += d.g, sum[2] += d.b;
      }
      for (size_t k = 0; k < 3; ++k) {
        views[1].pixels[3 * out + k] = static_cast<uint8_t>(sum[k] / samples);
      }
      if (!picture.clear.empty()) views[0].clear[out] = views[1].clear[out] = picture.clear[at];
    }
  }
  return views;
}

// The picture as libimagequant takes it, its skipped pixels fully transparent.
std::vector<uint8_t> Rgba(const Picture& picture, const TableRules& rules) {
  const size_t count = picture.PixelCount();
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const Rgb c = ColourAt(picture, i);
    rgba[4 * i] = c.r;
    rgba[4 * i + 1] = c.g;
    rgba[4 * i + 2] = c.b;
    rgba[4 * i + 3] = Skipped(picture, i, rules) ? 0 : 255;
  }
  return rgba;
}

// libimagequant's choice for all the pictures at once, the kept colours among its entries
// (it sorts its palette, so they are found again afterwards and taken out).
std::vector<Rgb> QuantizeAll(const std::vector<Picture>& pictures, const TableRules& rules,
                             const std::vector<Rgb>& fixed, int budget) {
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  bool any_clear = false;
  for (const Picture& picture : pictures) {
    for (size_t i = 0; i < picture.clear.size() && !any_clear; ++i) {
      any_clear = Skipped(picture, i, rules);
    }
  }
  // The clear pixels go in as fully transparent, which libimagequant gives one entry of its
  // own; that entry is dropped below.
  liq_set_max_colors(attr.get(), std::clamp(budget + (any_clear ? 1 : 0), 2, 256));
  liq_set_min_posterization(attr.get(), 2);  // the VGA keeps six bits of each component
  liq_set_speed(attr.get(), kSpeed);
  std::unique_ptr<liq_histogram, LiqFree> histogram(liq_histogram_create(attr.get()));
  for (const Rgb& c : fixed) {
    liq_histogram_add_fixed_color(histogram.get(), liq_color{c.r, c.g, c.b, 255}, 0);
  }
  for (const Picture& picture : pictures) {
    std::vector<uint8_t> rgba = Rgba(picture, rules);
    std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba(attr.get(), rgba.data(), picture.width, picture.height, 0));
    if (!image || liq_histogram_add_image(histogram.get(), attr.get(), image.get()) != LIQ_OK) {
      throw Refusal("libimagequant cannot take the picture");
    }
  }
  liq_result* raw = nullptr;
  if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) {
    throw Refusal("libimagequant found no palette for the pictures");
  }
  std::unique_ptr<liq_result, LiqFree> result(raw);
  const liq_palette* palette = liq_get_palette(result.get());
  std::vector<Rgb> chosen;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    if (c.a == 0) continue;
    chosen.push_back({c.r, c.g, c.b});
  }
  // Each kept colour takes out the entry nearest to it.
  for (const Rgb& keep : fixed) {
    auto distance = [&](const Rgb& c) {
      const int dr = c.r - keep.r, dg = c.g - keep.g, db = c.b - keep.b;
      return dr * dr + dg * dg + db * db;
    };
    auto nearest = std::min_element(chosen.begin(), chosen.end(), [&](const Rgb& a, const Rgb& b) {
      return distance(a) < distance(b);
    });
    if (nearest != chosen.end() && distance(*nearest) <= 3 * 4 * 4) chosen.erase(nearest);
  }
  if (chosen.size() > size_t(std::max(budget, 0))) chosen.resize(size_t(std::max(budget, 0)));
  return chosen;
}

std::vector<Rgb> Quantize(const std::vector<Picture>& pictures, const TableRules& rules,
                          const std::vector<Rgb>& fixed, int budget) {
  // What the converter shows of each picture counts beside the picture.
  std::vector<Picture> all;
  for (const Picture& picture : pictures) {
    all.push_back(picture);
    for (Picture& view : ConverterViews(picture)) all.push_back(std::move(view));
  }
  return QuantizeAll(all, rules, fixed, budget);
}

// The table before any pixel is mapped: the given palette, or the kept entries, the
// transparent one and the colours chosen for the pictures in the free places, in order.
Table PlanTable(const std::vector<Picture>& pictures, const TableRules& rules) {
  Table table{std::vector<Rgb>(256), std::vector<Role>(256, Role::kFree)};
  if (!rules.given.empty()) {
    for (size_t i = 0; i < rules.given.size() && i < 256; ++i) {
      table.colours[i] = rules.given[i];
      table.roles[i] = Role::kChosen;
    }
  }
  std::vector<Rgb> fixed;
  std::set<uint32_t> fixed_seen;
  for (const auto& [index, colour] : rules.kept) {
    table.colours[size_t(index)] = colour;
    table.roles[size_t(index)] = Role::kKept;
    if (fixed_seen.insert(Pack(colour)).second) fixed.push_back(colour);
  }
  if (rules.transparent >= 0) {
    const size_t t = size_t(rules.transparent);
    if (table.roles[t] == Role::kFree) table.colours[t] = rules.background;
    table.roles[t] = Role::kTransparent;
  }
  if (!rules.given.empty()) return table;
  const int free_places =
      static_cast<int>(std::count(table.roles.begin(), table.roles.end(), Role::kFree));
  const int budget = std::min(free_places, rules.colours - static_cast<int>(fixed.size()));
  std::vector<Rgb> chosen;
  if (budget > 0) {
    std::vector<uint32_t> exact = DistinctColours(pictures, rules, size_t(budget) + fixed.size());
    std::erase_if(exact, [&](uint32_t c) { return fixed_seen.count(c) != 0; });
    if (!exact.empty() && exact.size() <= size_t(budget)) {
      for (uint32_t c : exact) chosen.push_back(Unpack(c));
    } else {
      chosen = Quantize(pictures, rules, fixed, budget);
    }
  }
  size_t next = 0;
  for (size_t i = 0; i < 256 && next < chosen.size(); ++i) {
    if (table.roles[i] != Role::kFree) continue;
    table.colours[i] = chosen[next++];
    table.roles[i] = Role::kChosen;
  }
  return table;
}

// The converter's colour averaging leaves the screen's last column at index 0: the chosen
// entry the right edges use most is swapped there, when index 0 is a chosen one itself.
void RightEdgeFirst(std::vector<Picture>& pictures, Table& table) {
  if (table.roles[0] != Role::kChosen) return;
  std::array<size_t, 256> uses{};
  for (const Picture& picture : pictures) {
    for (int y = 0; y < picture.height; ++y) {
      ++uses[picture.pixels[size_t(y) * size_t(picture.width) + size_t(picture.width) - 1]];
    }
  }
  size_t edge = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (table.roles[i] == Role::kChosen && uses[i] > uses[edge]) edge = i;
  }
  if (edge == 0) return;
  std::swap(table.colours[0], table.colours[edge]);
  for (Picture& picture : pictures) {
    for (uint8_t& index : picture.pixels) {
      if (index == 0) {
        index = static_cast<uint8_t>(edge);
      } else if (index == edge) {
        index = 0;
      }
    }
  }
}

// One step of Lloyd's refinement: each chosen entry moved to the mean of the pixels that map
// to it, as the VGA will show it (six bits a component).
void Refine(const std::vector<Picture>& pictures, const TableRules& rules,
            const RemapOptions& remap, Table* table) {
  std::array<std::array<double, 3>, 256> sums{};
  std::array<double, 256> counts{};
  std::vector<const Picture*> all;
  for (const Picture& picture : pictures) all.push_back(&picture);
  const std::vector<std::vector<uint8_t>> mapped = Remap(all, table->colours, remap);
  for (size_t p = 0; p < pictures.size(); ++p) {
    const Picture& picture = pictures[p];
    const std::vector<uint8_t>& indices = mapped[p];
    for (size_t i = 0; i < indices.size(); ++i) {
      if (Skipped(picture, i, rules)) continue;
      const Rgb c = ColourAt(picture, i);
      std::array<double, 3>& sum = sums[indices[i]];
      sum[0] += c.r;
      sum[1] += c.g;
      sum[2] += c.b;
      counts[indices[i]] += 1;
    }
  }
  auto six = [](double mean) {
    const long v = std::lround(mean * 63.0 / 255.0);
    return mode13::rules::WidenComponent(static_cast<uint8_t>(std::clamp(v, 0L, 63L)));
  };
  for (size_t i = 0; i < 256; ++i) {
    if (table->roles[i] != Role::kChosen || counts[i] == 0) continue;
    table->colours[i] = {six(sums[i][0] / counts[i]), six(sums[i][1] / counts[i]),
                         six(sums[i][2] / counts[i])};
  }
}

}  // namespace

Table ShareTable(std::vector<Picture>& pictures, const TableRules& rules) {
  Table table = PlanTable(pictures, rules);
  RemapOptions remap;
  remap.dither = rules.dither;
  remap.transparent = rules.transparent;
  for (size_t i = 0; i < 256; ++i) {
    remap.allowed[i] = table.roles[i] == Role::kChosen || table.roles[i] == Role::kKept;
  }
  if (std::none_of(remap.allowed.begin(), remap.allowed.end(), [](bool a) { return a; })) {
    throw Refusal("the table leaves no entry for the picture's colours");
  }
  // The chosen entries refined for the pictures and for what the converter shows of them.
  if (rules.given.empty() && rules.dither == Dither::kNone) {
    std::vector<Picture> shown = pictures;
    for (const Picture& picture : pictures) {
      for (Picture& view : ConverterViews(picture)) shown.push_back(std::move(view));
    }
    for (int round = 0; round < kRefinements; ++round) Refine(shown, rules, remap, &table);
  }
  std::vector<const Picture*> all;
  for (const Picture& picture : pictures) all.push_back(&picture);
  std::vector<std::vector<uint8_t>> mapped = Remap(all, table.colours, remap);
  for (size_t p = 0; p < pictures.size(); ++p) {
    pictures[p].pixels = std::move(mapped[p]);
    pictures[p].indexed = true;
  }
  if (rules.given.empty() && rules.kept.empty() && rules.transparent < 0) {
    RightEdgeFirst(pictures, table);
  }
  // The free entries get the colours averaging makes most often from the pictures; with
  // --colors (or a given palette) they stay black.
  if (rules.given.empty() && rules.colours == 256) {
    for (Picture& picture : pictures) picture.palette = table.colours;
    const size_t free_places =
        static_cast<size_t>(std::count(table.roles.begin(), table.roles.end(), Role::kFree));
    const std::vector<Rgb> mixes = AveragingMixes(all, table.colours, free_places);
    size_t next = 0;
    for (size_t i = 0; i < 256 && next < mixes.size(); ++i) {
      if (table.roles[i] == Role::kFree) table.colours[i] = mixes[next++];
    }
  }
  for (Picture& picture : pictures) {
    picture.palette = table.colours;
    picture.clear.clear();
  }
  return table;
}

}  // namespace huewiden
