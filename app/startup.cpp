// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <cmath>
#include <cstring>

#include "app/dialogue.h"
#include "screens/screen.h"
#include "screens/traps.h"

namespace mode13 {

double WordToUnsigned(int16_t word) {
  return word < 0 ? word + 65536.0 : word;
}

int16_t UnsignedToWord(double value) {
  if (value > 32767) return static_cast<int16_t>(static_cast<int32_t>(value - 65536));
  return static_cast<int16_t>(std::trunc(value));
}

void NormalizeAddress(int16_t& segment, int16_t& offset) {
  double s = WordToUnsigned(segment);
  double o = WordToUnsigned(offset);
  double new_segment = s + std::trunc(o / 16);
  double new_offset = o - 16 * std::trunc(o / 16);  // o is whole: exactly fmod(o, 16)
  segment = UnsignedToWord(new_segment);
  offset = UnsignedToWord(new_offset);
}

void ObtainBuffers(State& s) {
  Memory& memory = s.pc.memory;
  s.work_buffer_base = memory.Allocate(kWorkBufferBytes);
  s.picture_buffer_base = memory.Allocate(kPictureBufferBytes);
  s.source_row_base = memory.Allocate(kSourceRowBytes);
  s.palette_buffer_base = memory.Allocate(kPaletteBufferBytes);
  s.column_map_base = memory.Allocate(kColumnMapBytes);
}

void ClearBuffers(State& s) {
  Memory& memory = s.pc.memory;
  // Every word of the five buffers becomes 0. Word by word or all at once leaves the same
  // memory (nothing else runs meanwhile); all at once is a few microseconds, not a tenth of
  // a millisecond of every run's start.
  const auto clear = [&](RealAddress base, uint32_t bytes) {
    std::memset(memory.At(base.Linear()), 0, bytes);
  };
  clear(s.picture_buffer_base, kPictureBufferBytes);
  clear(s.work_buffer_base, kWorkBufferBytes);
  clear(s.source_row_base, kSourceRowBytes);
  clear(s.palette_buffer_base, kPaletteBufferBytes);
  clear(s.column_map_base, kColumnMapBytes);
}

void PublishBufferAddresses(State& s) {
  auto publish = [](BufferAddress& pair, RealAddress base) {
    pair.segment = UnsignedToWord(base.segment);
    pair.offset = UnsignedToWord(base.offset);
    NormalizeAddress(pair.segment, pair.offset);
  };
  publish(s.SourceRow, s.source_row_base);
  publish(s.PaletteBuffer, s.palette_buffer_base);
  publish(s.PictureBuffer, s.picture_buffer_base);
  publish(s.ColumnMap, s.column_map_base);
  publish(s.WorkBuffer, s.work_buffer_base);
}

namespace {

bool IsMonochromeAdapter(State& s) {
  return (s.pc.memory.Byte(bios::kEquipmentByte) & 0x30) == 0x30;
}

// 80-column colour text mode, cleared.
void ColourTextScreen(State& s) {
  s.pc.video.SetMode(video_mode::kColourText);
  s.pc.console.Cls();
}

// Steps from the title block to the key press; under the start-up trap on a colour adapter.
void StartupScreen(State& s) {
  TitleBox(s);
  CenterText(s, " Initializing ", 23, colour::kStarting);
  ClearBuffers(s);
  PublishBufferAddresses(s);
  CenterText(s, "  Press any key to continue.", 23, colour::kInformation);
  s.pc.host().Asking(s.pc, Question::kStartKey);
  s.pc.console.WaitKey();
}

}  // namespace

int RunConverter(State& s, Step dialogue) {
  try {
    // The program's 3,000-byte stack needs no reserving here; the buffers come first.
    ObtainBuffers(s);
    s.pc.console.Locate(1, 1);
    if (IsMonochromeAdapter(s)) {
      ClearArea(s, 2, 24);
      s.MonoAdapter = 1;
      s.NoGraphics = 1;
      StartupScreen(s);
    } else {
      ColourTextScreen(s);
      s.MonoAdapter = 0;
      // Try the graphics mode; any error while the start-up trap is in force means there is
      // none, and start-up carries on from the title block.
      s.trap = Trap::kStartup;
      bool trial_made = false;
      for (;;) {
        try {
          if (!trial_made) {
            trial_made = true;
            s.pc.video.SetMode(video_mode::kGraphics);
            ColourTextScreen(s);
          }
          StartupScreen(s);
          break;
        } catch (const RuntimeError&) {
          StartupTrap(s);
        }
      }
    }
    s.trap = Trap::kError;
    try {
      (dialogue ? dialogue : MainDialogue)(s);
    } catch (const RuntimeError& error) {
      ErrorTrap(s, error);
    }
  } catch (const ProgramEnd& end) {
    s.pc.host().ProgramEnding(s.pc);
    return end.status;
  }
  return s.status;
}

RunEnd RunToStatus(State& s, Step dialogue) {
  RunEnd end;
  try {
    end.status = RunConverter(s, dialogue);
  } catch (const RuntimeError& e) {
    end.status = exit_status::kUntrapped;
    end.untrapped_error =
        "run-time error " + std::to_string(e.code()) + ": " + RuntimeErrorName(e.code());
  } catch (const InputEnded&) {
    end.status = exit_status::kInputEnded;
    end.input_ended = true;
  } catch (const Interrupted& interrupted) {
    end.status = 128 + interrupted.signal;
    end.interrupted = true;
  }
  return end;
}

}  // namespace mode13
