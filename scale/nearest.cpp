#include "scale/nearest.h"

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

// Answers the 64 targets of one cell. Every entry's distance to a target of the cell lies
// between its low and high bound, so the nearest entry to any target is no farther than the
// smallest high bound, and only entries whose low bound is within that can be nearest. All
// entries at the smallest distance pass this test, so searching the survivors in ascending
// order with the same rule as the full search gives the same index, ties included.
void FillCell(const ScaleTables& t, int cell_red, int cell_green, int cell_blue) {
  const SpanBounds& b = Bounds();
  std::array<uint16_t, 256> low;
  uint16_t limit = 0xFFFF;
  for (int i = 0; i < 256; ++i) {
    low[i] = static_cast<uint16_t>(b.low[t.red[i]][cell_red] + b.low[t.green[i]][cell_green] +
                                   b.low[t.blue[i]][cell_blue]);
    const uint16_t high = static_cast<uint16_t>(
        b.high[t.red[i]][cell_red] + b.high[t.green[i]][cell_green] + b.high[t.blue[i]][cell_blue]);
    limit = std::min(limit, high);
  }
  std::array<uint8_t, 256> candidates;
  int count = 0;
  for (int i = 0; i < 256; ++i) {
    if (low[i] <= limit) candidates[count++] = static_cast<uint8_t>(i);
  }

  for (int r = cell_red * kCellSide; r < (cell_red + 1) * kCellSide; ++r) {
    for (int g = cell_green * kCellSide; g < (cell_green + 1) * kCellSide; ++g) {
      for (int bl = cell_blue * kCellSide; bl < (cell_blue + 1) * kCellSide; ++bl) {
        uint16_t best = 0xFFFF;
        uint8_t index = 0;
        for (int k = 0; k < count; ++k) {
          const uint8_t i = candidates[k];
          const uint16_t d =
              static_cast<uint16_t>(t.squares[ByteDistance(t.red[i], static_cast<uint8_t>(r))] +
                                    t.squares[ByteDistance(t.green[i], static_cast<uint8_t>(g))] +
                                    t.squares[ByteDistance(t.blue[i], static_cast<uint8_t>(bl))]);
          if (d <= best) {
            best = d;
            index = i;
          }
        }
        t.answers[r * kLevels * kLevels + g * kLevels + bl] = index;
      }
    }
  }
  t.ready_cells[(cell_red * kCellsPerAxis + cell_green) * kCellsPerAxis + cell_blue] = true;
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
  t.ready_cells.fill(false);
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
  if (t.plain_search || (red | green | blue) >= kLevels) {
    return FindNearestColourPlain(t, red, green, blue);
  }
  const int cell_red = red / kCellSide, cell_green = green / kCellSide,
            cell_blue = blue / kCellSide;
  if (!t.ready_cells[(cell_red * kCellsPerAxis + cell_green) * kCellsPerAxis + cell_blue]) {
    if (t.answers.empty()) t.answers.resize(kLevels * kLevels * kLevels);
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
