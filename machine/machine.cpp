// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/machine.h"

namespace mode13 {

Machine::Machine(Frontend& frontend, std::unique_ptr<Clock> clock)
    : Machine(frontend, std::move(clock), PosixFileSystem::Host()) {}

Machine::Machine(Frontend& frontend, std::unique_ptr<Clock> clock, FileSystem& file_system)
    : dos(file_system),
      frontend_(frontend),
      display_(frontend.Display()),
      clock_(std::move(clock)),
      unwatched_(clock_->Unwatched()) {
  // A signal that interrupts a file transfer is the front-end's to act on.
  dos.interrupted = [this] { frontend_.CheckStop(); };
  if (display_.monochrome) display_.graphics = false;
  dos.aside = &aside;
  memory.refused = RaiseRuntimeError;
  video.refused = RaiseRuntimeError;
  video.mode_set = [this] { console.ModeChanged(); };
  video.changed = [this] { Working(); };
  // The BIOS data area as the power-on self test leaves it for this display.
  memory.SetByte(bios::kEquipmentByte, display_.monochrome ? 0x31 : 0x21);
  memory.SetWord(bios::kScreenColumns, kTextColumns);
  // The status port lies 6 above this base: 3BAh or 3DAh, the two that In answers.
  memory.SetWord(bios::kCrtPort, display_.monochrome ? 0x3B4 : 0x3D4);
  video.SetMode(display_.monochrome ? video_mode::kMonoText : video_mode::kColourText);
}

uint8_t Machine::PacedStatus() {
  // The clock moves first, so a virtual one has advanced by the time the status is worked out, and
  // a polling loop gets to its end.
  clock_->PortRead();
  Working();
  return video.StatusPort(clock_->Seconds());
}

void Machine::Tone(unsigned hertz, double ticks) {
  frontend_.Tone(hertz, ticks / 18.2);
}

void Machine::Bell() {
  frontend_.Bell();
}

void Machine::Working() {
  double now = clock_->Seconds();
  // A negative last_present_ means nothing has been shown yet, so the first call always presents.
  if (last_present_ >= 0 && now - last_present_ < 1.0 / kFrameRate) return;
  last_present_ = now;
  frontend_.Present(*this);
}

void Machine::PollKeys() {
  frontend_.PollKeys(*this);
}

void Machine::WaitingForKey(KeyWait why) {
  // No frame-rate check here: the screen must be current before the wait begins. Noting the time
  // makes this count as a frame, so a Working call soon after does not present again.
  last_present_ = clock_->Seconds();
  frontend_.Present(*this);
  frontend_.WaitForKey(*this, why);
}

}  // namespace mode13
