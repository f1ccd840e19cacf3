// SPDX-License-Identifier: GPL-3.0-or-later
#include "workfile/workfile.h"

#include <string>

#include "screens/traps.h"
#include "doscalls/doscalls.h"
#include "gif/decoder.h"
#include "machine/runtime/errors.h"
#include "machine/runtime/written_aside.h"

namespace mode13 {

namespace {

// DOS takes the name up to its NUL.
std::string WorkFileName() {
  return std::string("temp.raw") + '\0';
}

// A work file that is no plain file on the host (a FIFO, a device) could be written or read
// without end. DOS would have denied a device under that name: the run ends as for any
// work file it cannot make or open, with access denied.
void RequirePlainFile(State& s, int16_t handle) {
  if (s.pc.dos.IsRegularFile(static_cast<uint16_t>(handle))) return;
  CloseHandle(s, handle);
  WorkFileFailed(s, static_cast<int16_t>(dos_error::kAccessDenied));
}

}  // namespace

void WorkFileFailed(State& s, int16_t error) {
  s.pc.host().Refused(s.pc, {Refusal::kWorkFileFailed, "TEMP.RAW", error});
  s.pc.console.Beep();
  s.pc.console.Cls();
  // The general number format: a blank where a minus sign would go, then the digits.
  s.pc.console.PrintLine((error < 0 ? "" : " ") + std::to_string(error));
  throw ProgramEnd{exit_status::kWorkFileFailed};
}

void BuildWorkFile(State& s) {
  // The new work file is made aside and replaces an earlier one only once the decoder has
  // finished with it: a run that fails, is refused or is stopped before leaves the old one
  // as it was, and a run still reading the old one keeps reading it whole.
  WrittenAside work(s.pc.dos, s.pc.aside, Placing::kReplace, {"temp.raw"});
  std::string name = WorkFileName();
  int16_t attribute = 0;
  int16_t handle = 0;
  int16_t error = 0;
  CreateFile(s, name, attribute, handle, error);
  if (error != 0) WorkFileFailed(s, error);
  RequirePlainFile(s, handle);

  // Every row gets its place first, so that no write of the decoder needs new disk space.
  int32_t row_bytes = s.ImageWidth;
  for (uint32_t row = 0; row < s.ImageHeight; ++row) {
    WriteFar(s, handle, row_bytes, s.WorkBuffer.segment, s.WorkBuffer.offset);
  }
  int16_t record_length = 1;
  int16_t record = 1;
  SeekRecord(s, handle, record_length, record);

  DecodeImageInto(s, handle);
  if (!s.MessageText.empty()) {
    CloseHandle(s, handle);
    work.Discard();
    Refuse(s, Refusal::kBadSeparator, s.MessageText);
  }
  // A work file that lost a write to a full disk is not put in place: error 61. Once placed
  // it is held open, so that every later open of TEMP.RAW in this run reads the file this
  // run decoded, even if another run in the directory places its own meanwhile.
  work.Place();
  s.pc.dos.Hold(static_cast<uint16_t>(handle), "temp.raw");
  CloseHandle(s, handle);
  WorkFilePlaced(s);
}

void WorkFilePlaced(State& s) {
  s.pc.host().WorkFilePlaced(s.pc, s.InputName, s.ImageWidth, s.ImageHeight);
}

int16_t OpenWorkFile(State& s) {
  std::string name = WorkFileName();
  int16_t access = 2;   // read and write
  int16_t sharing = 0;  // compatibility
  int16_t handle = 0;
  int16_t error = 0;
  OpenFile(s, name, access, sharing, handle, error);
  if (error != 0) WorkFileFailed(s, error);
  RequirePlainFile(s, handle);
  // A reused work file is held from its first open on, so that the estimate, the pass and
  // the zoom all read one file.
  s.pc.dos.Hold(static_cast<uint16_t>(handle), "temp.raw");
  return handle;
}

}  // namespace mode13
