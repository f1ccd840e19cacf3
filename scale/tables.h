// The scalers' own tables: the copy of the column map and the nearest-colour search tables.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

struct ScaleTables {
  // The row scaler's copy of ColumnMap, filled by LoadColumnMap.
  std::array<uint16_t, 320> columns{};
  // Nearest-colour search: components of each palette entry and the table of squares.
  std::array<uint8_t, 256> red{}, green{}, blue{};
  std::array<uint16_t, 256> squares{};
};

}  // namespace mode13
