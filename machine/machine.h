// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in PC: memory, BIOS data area, video, keyboard, clock, speaker, DOS and the
// language runtime's console and file layer, attached to one front-end.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/dos/dos.h"
#include "machine/frontend.h"
#include "machine/hostfiles/aside.h"
#include "machine/pc/clock.h"
#include "machine/pc/keyboard.h"
#include "machine/pc/memory.h"
#include "machine/pc/video.h"
#include "machine/program_events.h"
#include "machine/runtime/console.h"
#include "machine/runtime/errors.h"
#include "machine/runtime/files.h"

namespace mode13 {

class Machine final : public Console::Pc {
 public:
  // The BIOS data area is filled from what the front-end's display is.
  Machine(Frontend& frontend, std::unique_ptr<Clock> clock);
  // With its files on another file system (a MemoryFileSystem in tests), which must outlive
  // the machine.
  Machine(Frontend& frontend, std::unique_ptr<Clock> clock, FileSystem& file_system);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Frontend& frontend() { return frontend_; }
  const DisplayKind& display() const { return display_; }
  Clock& clock() { return *clock_; }
  // The world around the PC (one that does nothing unless another is set).
  Host& host() { return *host_; }
  void SetHost(Host& host) { host_ = &host; }

  // IN al, dx: the display status ports (3DAh colour, 3BAh monochrome); other ports read FFh.
  // Inline: the program polls the status port before every character it writes.
  uint8_t In(uint16_t port) {
    if (port != 0x3DA && port != 0x3BA) return 0xFF;
    if (unwatched_) {
      // No screen to pace: the port turns from retrace (horizontal and vertical) to none and
      // back at every read, so that each wait for either ends at once.
      unwatched_status_ ^= 0x09;
      return unwatched_status_;
    }
    return PacedStatus();
  }
  // Whether a wait for the display's retrace ends at its first look (nobody watches the
  // screen), so that code drawing many cells may leave its waits out.
  bool RetraceWaitsFree() const { return unwatched_; }
  // CLI / STI: nothing to mask on this machine, kept so that code reads as it runs.
  void DisableInterrupts() {}
  void EnableInterrupts() {}

  // Seconds since midnight, 1/100 s steps (the runtime's TIMER).
  double TimeOfDay() { return clock_->TimeOfDay(); }
  // The speaker: a tone of the given frequency for a number of clock ticks (18.2 a second).
  void Tone(unsigned hertz, double ticks);
  void Bell() override;

  // The program is busy: lets the front-end show the screen, at most once per frame.
  void Working() override;
  // The program is about to wait for a key: the front-end shows the screen now.
  void WaitingForKey(KeyWait why) override;
  // The program looks for a key without waiting: the front-end puts in any that are ready.
  void PollKeys() override;

  Memory memory;
  Video video{memory, display_};
  Keyboard keyboard;
  AsideFiles aside;  // before dos: the files written aside outlive its handles
  Dos dos;
  NumberedFiles files{dos};
  Console console{*this, memory, video, keyboard};

 private:
  Frontend& frontend_;
  DisplayKind display_;
  std::unique_ptr<Clock> clock_;
  Host silent_host_;
  Host* host_ = &silent_host_;
  // The status port read against the clock, letting the front-end show a frame meanwhile.
  uint8_t PacedStatus();

  double last_present_ = -1;
  bool unwatched_ = false;        // the clock's Unwatched(), which it keeps for its life
  uint8_t unwatched_status_ = 0;  // the status port as the last read of it found it, unwatched
};

}  // namespace mode13
