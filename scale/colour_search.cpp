// SPDX-License-Identifier: GPL-3.0-or-later
#include "scale/colour_search.h"

#include <algorithm>
#include <array>

namespace mode13 {

namespace {

constexpr int kLevels = 64;   // targets from colour averaging have components 0..63
constexpr int kCellSide = 4;  // a cell is 4 x 4 x 4 targets
constexpr int kCellsPerAxis = kLevels / kCellSide;

// |a - b| as a byte: the difference modulo 256, negated when its top bit is set (0..128).
inline uint8_t ByteDistance(uint8_t a, uint8_t b) {
  uint8_t d = static_cast<uint8_t>(a - b);
  return (d & 0x80) ? static_cast<uint8_t>(-d) : d;
}

// For a component value p and a cell span c (targets 4c..4c+3 on one axis), the least and the
// greatest square of the byte distance from p to a target of the span. A distance is a sum
// over the three axes, so summing these gives exact bounds over a whole cell.
struct SpanBounds {
  std::array<std::array<uint16_t, kCellsPerAxis>, 256> low, high;
};

const SpanBounds& Bounds() {
  static const SpanBounds bounds = [] {
    SpanBounds b{};
    for (int p = 0; p < 256; ++p) {
      for (int c = 0; c < kCellsPerAxis; ++c) {
        uint16_t low = 0xFFFF, high = 0;
        for (int t = c * kCellSide; t < (c + 1) * kCellSide; ++t) {
          const uint8_t d = ByteDistance(static_cast<uint8_t>(p), static_cast<uint8_t>(t));
          const uint16_t square = static_cast<uint16_t>(d * d);
          low = std::min(low, square);
          high = std::max(high, square);
        }
        b.low[p][c] = low;
        b.high[p][c] = high;
      }
    }
    return b;
  }();
  return bounds;
}

// The 256 entries' bounds of one component over one span.
inline const uint16_t* EntryBounds(const ScaleTables& t, int component, bool high, int span) {
  return t.span_bounds.data() + ((component * 2 + high) * kCellsPerAxis + span) * 256;
}

// Answers the 64 targets of one cell. Every entry's distance to a target of the cell lies
// between its low and high bound, so the nearest entry to any target is no farther than the
// smallest high bound, and only entries whose low bound is within that can be nearest. All
// entries at the smallest distance pass this test, so the survivor at the least distance with
// the highest index is the one the full search ends on, ties included.
void FillCell(const ScaleTables& t, int cell_red, int cell_green, int cell_blue) {
  const uint16_t* low_red = EntryBounds(t, 0, false, cell_red);
  const uint16_t* low_green = EntryBounds(t, 1, false, cell_green);
  const uint16_t* low_blue = EntryBounds(t, 2, false, cell_blue);
  const uint16_t* high_red = EntryBounds(t, 0, true, cell_red);
  const uint16_t* high_green = EntryBounds(t, 1, true, cell_green);
  const uint16_t* high_blue = EntryBounds(t, 2, true, cell_blue);
  std::array<uint16_t, 256> low;
  uint16_t limit = 0xFFFF;
  for (int i = 0; i < 256; ++i) {
    // At most 3 x 128 x 128 each, so the sums fit in 16 bits.
    low[i] = static_cast<uint16_t>(low_red[i] + low_green[i] + low_blue[i]);
    limit = std::min(limit, static_cast<uint16_t>(high_red[i] + high_green[i] + high_blue[i]));
  }
  // The survivors' squared component distances to the cell's four values on each axis, and a
  // tag that orders equal distances the higher index first.
  std::array<std::array<uint16_t, kCellSide>, 256> red_squares, green_squares, blue_squares;
  std::array<uint32_t, 256> tags;
  std::array<uint8_t, 256> survivors;
  int count = 0;
  for (int i = 0; i < 256; ++i) {
    survivors[count] = static_cast<uint8_t>(i);
    count += low[i] <= limit;
  }
  for (int k = 0; k < count; ++k) {
    const uint8_t i = survivors[k];
    for (int j = 0; j < kCellSide; ++j) {
      red_squares[k][j] =
          t.squares[ByteDistance(t.red[i], static_cast<uint8_t>(cell_red * kCellSide + j))];
      green_squares[k][j] =
          t.squares[ByteDistance(t.green[i], static_cast<uint8_t>(cell_green * kCellSide + j))];
      blue_squares[k][j] =
          t.squares[ByteDistance(t.blue[i], static_cast<uint8_t>(cell_blue * kCellSide + j))];
    }
    tags[k] = static_cast<uint32_t>(255 - i);
  }

  // The least of distance * 256 + (255 - index) is the least distance at its highest index.
  for (int a = 0; a < kCellSide; ++a) {
    for (int b = 0; b < kCellSide; ++b) {
      std::array<uint32_t, kCellSide> keys;
      keys.fill(0xFFFFFFFF);
      for (int k = 0; k < count; ++k) {
        const uint32_t base = uint32_t{red_squares[k][a]} + green_squares[k][b];
        for (int c = 0; c < kCellSide; ++c) {
          keys[c] = std::min(keys[c], (base + blue_squares[k][c]) << 8 | tags[k]);
        }
      }
      uint8_t* answers = t.answers.data() + (cell_red * kCellSide + a) * kLevels * kLevels +
                         (cell_green * kCellSide + b) * kLevels + cell_blue * kCellSide;
      for (int c = 0; c < kCellSide; ++c) answers[c] = static_cast<uint8_t>(255 - (keys[c] & 0xFF));
    }
  }
  t.ready_cells[(cell_red * kCellsPerAxis + cell_green) * kCellsPerAxis + cell_blue] = true;
}

// Builds the bounds of the palette LoadSearchPalette took and empties the cube.
void BuildSpanBounds(const ScaleTables& t) {
  const SpanBounds& b = Bounds();
  t.span_bounds.resize(3 * 2 * kCellsPerAxis * 256);
  const std::array<const std::array<uint8_t, 256>*, 3> components = {&t.red, &t.green, &t.blue};
  for (int c = 0; c < 3; ++c) {
    for (int span = 0; span < kCellsPerAxis; ++span) {
      uint16_t* low = t.span_bounds.data() + ((c * 2) * kCellsPerAxis + span) * 256;
      uint16_t* high = t.span_bounds.data() + ((c * 2 + 1) * kCellsPerAxis + span) * 256;
      for (int i = 0; i < 256; ++i) {
        low[i] = b.low[(*components[c])[i]][span];
        high[i] = b.high[(*components[c])[i]][span];
      }
    }
  }
  t.answers.resize(kLevels * kLevels * kLevels);
  t.ready_cells.fill(false);
  t.bounds_ready = true;
}

}  // namespace

void LoadSearchPalette(State& s, int16_t& segment, int16_t& offset) {
  ScaleTables& t = s.scale;
  const uint8_t* palette =
      s.pc.memory.At(static_cast<uint16_t>(segment), static_cast<uint16_t>(offset));
  for (int i = 0; i < 256; ++i) {
    t.red[i] = palette[3 * i];
    t.green[i] = palette[3 * i + 1];
    t.blue[i] = palette[3 * i + 2];
  }
  for (int i = 0; i < 256; ++i) t.squares[i] = static_cast<uint16_t>(i * i);
  // The bounds and the cube follow at the first search that uses them.
  t.palette_loaded = true;
  t.bounds_ready = false;
}

uint8_t FindNearestColourPlain(const ScaleTables& t, uint8_t red, uint8_t green, uint8_t blue) {
  // Entry 0 is always taken: no distance (at most 3 x 128 x 128) reaches the starting best.
  uint16_t best = 0xFFFF;
  uint8_t index = 0;
  for (int i = 0; i < 256; ++i) {
    uint16_t d = t.squares[ByteDistance(t.red[i], red)];
    if (d > best) continue;
    d = static_cast<uint16_t>(d + t.squares[ByteDistance(t.green[i], green)]);
    if (d > best) continue;
    d = static_cast<uint16_t>(d + t.squares[ByteDistance(t.blue[i], blue)]);
    if (d > best) continue;
    best = d;
    index = static_cast<uint8_t>(i);
  }
  return index;
}

uint8_t FindNearestColour(const ScaleTables& t, uint8_t red, uint8_t green, uint8_t blue) {
  if (t.plain_search || !t.palette_loaded || (red | green | blue) >= kLevels) {
    return FindNearestColourPlain(t, red, green, blue);
  }
  if (!t.bounds_ready) BuildSpanBounds(t);
  const int cell_red = red / kCellSide, cell_green = green / kCellSide,
            cell_blue = blue / kCellSide;
  if (!t.ready_cells[(cell_red * kCellsPerAxis + cell_green) * kCellsPerAxis + cell_blue]) {
    FillCell(t, cell_red, cell_green, cell_blue);
  }
  return t.answers[red * kLevels * kLevels + green * kLevels + blue];
}

void StoreNearestColour(State& s, uint16_t red, uint16_t green, uint16_t blue, uint16_t segment,
                        uint16_t offset) {
  *s.pc.memory.At(segment, offset) = FindNearestColour(
      s.scale, static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
}

}  // namespace mode13
