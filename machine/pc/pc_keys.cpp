// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/pc_keys.h"

namespace mode13 {

namespace {

// One column of the table: what the key gives with one modifier held.
struct Gives {
  enum class What : uint8_t { kNothing, kKey, kAsWithout } what;
  Key key;
};

constexpr Gives Ch(uint8_t c) {
  return {Gives::What::kKey, Key::Char(c)};
}
constexpr Gives Ext(uint8_t scan_code) {
  return {Gives::What::kKey, Key::Extended(scan_code)};
}
constexpr Gives kNothing{Gives::What::kNothing, {}};
// The modifier makes no difference: the key gives what it gives without it.
constexpr Gives kSame{Gives::What::kAsWithout, {}};

struct Row {
  HostKey host;
  Gives normal, shift, ctrl, alt;
};

// Alt is looked at first, then Ctrl, then Shift; a column that says kSame hands the choice
// on to the next. On the keypad's digit keys Num Lock swaps the normal and shifted columns.
constexpr Row kRows[] = {
    // host                normal                  shift                 ctrl   alt
    {HostKey::kReturn, Ch(key::kReturn), kSame, kSame, kSame},
    {HostKey::kEscape, Ch(key::kEscape), kSame, kSame, kSame},
    {HostKey::kBackspace, Ch(key::kBackspace), kSame, kSame, kSame},
    {HostKey::kTab, Ch(key::kTab), Ext(scan::kShiftTab), kSame, kSame},
    {HostKey::kUp, Ext(scan::kUp), Ch('8'), kSame, kSame},
    {HostKey::kDown, Ext(scan::kDown), Ch('2'), kSame, kSame},
    {HostKey::kLeft, Ext(scan::kLeft), Ch('4'), kSame, kSame},
    {HostKey::kRight, Ext(scan::kRight), Ch('6'), kSame, kSame},
    {HostKey::kHome, Ext(scan::kHome), kSame, kSame, kSame},
    {HostKey::kEnd, Ext(scan::kEnd), kSame, kSame, kSame},
    {HostKey::kPageUp, Ext(scan::kPageUp), kSame, kSame, kSame},
    {HostKey::kPageDown, Ext(scan::kPageDown), kSame, kSame, kSame},
    {HostKey::kInsert, Ext(scan::kInsert), kSame, kSame, kSame},
    {HostKey::kDelete, Ext(scan::kDelete), kSame, kSame, kSame},
    {HostKey::kPad0, Ext(scan::kInsert), Ch('0'), kSame, kSame},
    {HostKey::kPad1, Ext(scan::kEnd), Ch('1'), kSame, kSame},
    {HostKey::kPad2, Ext(scan::kDown), Ch('2'), kSame, kSame},
    {HostKey::kPad3, Ext(scan::kPageDown), Ch('3'), kSame, kSame},
    {HostKey::kPad4, Ext(scan::kLeft), Ch('4'), kSame, kSame},
    {HostKey::kPad5, kNothing, Ch('5'), kSame, kSame},
    {HostKey::kPad6, Ext(scan::kRight), Ch('6'), kSame, kSame},
    {HostKey::kPad7, Ext(scan::kHome), Ch('7'), kSame, kSame},
    {HostKey::kPad8, Ext(scan::kUp), Ch('8'), kSame, kSame},
    {HostKey::kPad9, Ext(scan::kPageUp), Ch('9'), kSame, kSame},
    {HostKey::kPadPeriod, Ext(scan::kDelete), Ch('.'), kSame, kSame},
    {HostKey::kPadEnter, Ch(key::kReturn), kSame, kSame, kSame},
    {HostKey::kPadPlus, Ch('+'), kSame, kSame, kSame},
    {HostKey::kPadMinus, Ch('-'), kSame, kSame, kSame},
    {HostKey::kPadMultiply, Ch('*'), kSame, kSame, kSame},
    {HostKey::kPadDivide, Ch('/'), kSame, kSame, kSame},
};

// F1 to F10 and the letters follow one pattern each: a base scan code per modifier, and the
// control character of a letter.
std::optional<Row> PatternRow(HostKey host) {
  const int index = static_cast<int>(host);
  const int f = index - static_cast<int>(HostKey::kF1);
  if (f >= 0 && f < 10) {
    const auto at = [f](uint8_t base) { return Ext(static_cast<uint8_t>(base + f)); };
    return Row{host, at(scan::kF1), at(scan::kShiftF1), at(scan::kCtrlF1), at(scan::kAltF1)};
  }
  const int letter = index - static_cast<int>(HostKey::kA);
  if (letter >= 0 && letter < 26) {
    // Alone or with Shift a letter comes as text; with Alt it is not passed on.
    return Row{host, kNothing, kSame, Ch(static_cast<uint8_t>(letter + 1)), kNothing};
  }
  return std::nullopt;
}

std::optional<Row> RowFor(HostKey host) {
  for (const Row& row : kRows) {
    if (row.host == host) return row;
  }
  return PatternRow(host);
}

std::optional<Key> Result(const Gives& gives) {
  if (gives.what == Gives::What::kKey) return gives.key;
  return std::nullopt;
}

}  // namespace

std::optional<Key> PcKeyFor(HostKey host, KeyModifiers modifiers) {
  const std::optional<Row> row = RowFor(host);
  if (!row) return std::nullopt;
  if (modifiers.alt && row->alt.what != Gives::What::kAsWithout) return Result(row->alt);
  if (modifiers.ctrl && row->ctrl.what != Gives::What::kAsWithout) return Result(row->ctrl);
  const bool shift = IsKeypadDigit(host) ? modifiers.shift != modifiers.num_lock : modifiers.shift;
  if (shift && row->shift.what != Gives::What::kAsWithout) return Result(row->shift);
  return Result(row->normal);
}

}  // namespace mode13
