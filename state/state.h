// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's program-wide state: one instance per run, built fresh by the entry or a test.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "state/scale_tables.h"
#include "state/zoom_state.h"

namespace mode13 {

// A buffer's real-mode address as the low-level routines take it: segment word, then offset
// word, normalised so that the offset is 0..15.
struct BufferAddress {
  int16_t segment = 0;
  int16_t offset = 0;
};

// Which error handler is in force.
enum class Trap { kNone, kStartup, kError };

// Exit statuses of the program.
namespace exit_status {
constexpr int kNormal = 0;
constexpr int kRefused = 1;         // a message box ended the program (refusal or trapped error)
constexpr int kUntrapped = 2;       // a run-time error that no trap caught
constexpr int kInputEnded = 3;      // the keys ran out while the program waited for one
constexpr int kWorkFileFailed = 4;  // TEMP.RAW could not be created or opened
}  // namespace exit_status

struct State {
  explicit State(Machine& machine) : pc(machine) {}

  Machine& pc;

  // Display flags (start-up).
  int16_t MonoAdapter = 0;
  int16_t NoGraphics = 0;

  // The five work buffers: where each one's word 0 lies, and its published address pair.
  RealAddress work_buffer_base, picture_buffer_base, source_row_base, palette_buffer_base,
      column_map_base;
  BufferAddress WorkBuffer, PictureBuffer, SourceRow, PaletteBuffer, ColumnMap;

  // Dialogue results.
  std::string InputName;
  std::string OutputName;
  int16_t ReuseRawFlag = 0;
  int16_t AveragingLevel = 0;

  // GIF header results.
  uint16_t ImageWidth = 0;
  uint16_t ImageHeight = 0;
  uint16_t ColourCount = 0;

  // The pending message of the message-and-end path.
  std::string MessageText;

  // The scalers' tables.
  ScaleTables scale;
  // The zoom stage.
  ZoomState zoom;

  Trap trap = Trap::kNone;
  // The status the program ends with when it reaches the exit sequence.
  int status = exit_status::kNormal;
};

// The bytes a BufferAddress pair names, in the machine's real-mode memory.
inline uint8_t* Far(State& s, BufferAddress a) {
  return s.pc.memory.At(static_cast<uint16_t>(a.segment), static_cast<uint16_t>(a.offset));
}

}  // namespace mode13
