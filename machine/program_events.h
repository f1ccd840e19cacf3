// SPDX-License-Identifier: GPL-3.0-or-later
// The world around the PC: what the converter tells it at the moments where the PC itself
// only beeps, shows its own words or leaves a file behind. The host may explain those
// moments in plain words on a line of its own outside the PC's screen, keep a record of the
// work file, and answer the questions from its command line by putting keys in the keyboard.
// Nothing the host does changes a cell of the PC's screen or a byte of its files; a machine
// without a host of its own has one that does nothing.
#pragma once

#include <string_view>

namespace mode13 {

class Machine;

// The questions the program waits on, each told right before its key or line is read.
enum class Question {
  kStartKey,    // "  Press any key to continue."
  kReuse,       // "Use TEMP.RAW file ? [Y/N]"
  kInputName,   // "INPUT  FILEname (no ext):"
  kOutputName,  // "OUTPUT FILEname (no ext):"
  kMethod,      // "[I]nterpolation or [C]olor Averaging"
  kEstimate,    // "Estimated processing time: ... Continue ? [Y/n]"
  kMessageKey,  // a message box waits for a key before the program ends
  kCaptureBox,  // ZIZI 'R UZIV: the capture box is moved over the picture (keys polled)
  kZoomView,    // ZIZI 'R UZIV: the zoomed view waits for Return (save) or another key
};

// What the converter refused, and how it goes on.
enum class Refusal {
  kInputMissing,    // the input name with ".GIF" added cannot be opened: beep, ask again
  kOutputTooLong,   // the output name is longer than 8 characters: beep, ask again
  kOutputNoBase,    // the output name has nothing after its drive and directory: beep, ask again
  kOutputExists,    // a file of the output pair exists: beep, ask again
  kBadSignature,    // the GIF's header is not GIF87a: message box, end
  kNoDiskSpace,     // value: the bytes needed; message box, end
  kTooFewColours,   // value: the colour count; message box, end
  kTooWide,         // value: the width; message box, end
  kBadSeparator,    // no image separator after the header: message box, end
  kRuntimeError,    // value: the run-time error's number; message box, end
  kWorkFileFailed,  // value: the DOS error code; TEMP.RAW could not be made or opened, end
};

struct RefusalNote {
  RefusalNote(Refusal why_, std::string_view name_, long value_ = 0, std::string_view message_ = {})
      : why(why_), name(name_), value(value_), message(message_) {}
  Refusal why;
  // The name the refusal is about as the converter holds it: the input name (".GIF" added)
  // for the input and the GIF's refusals, the output base name for the output's (run-time
  // error 58, a name of the pair taken at the save, included).
  std::string_view name;
  long value;
  // The text the PC shows, when it shows one (MessageText).
  std::string_view message;
};

class Host {
 public:
  virtual ~Host() = default;
  // The program is about to read the answer to a question.
  virtual void Asking(Machine&, Question) {}
  // The input name has been accepted; reuse is the reuse answer in force (1: TEMP.RAW is
  // used as it stands).
  virtual void InputChosen(Machine&, std::string_view /*input_name*/, int /*reuse*/) {}
  virtual void Refused(Machine&, const RefusalNote&) {}
  // TEMP.RAW has been put in place, decoded from the named GIF of this size.
  virtual void WorkFilePlaced(Machine&, std::string_view /*input_name*/, unsigned /*width*/,
                              unsigned /*height*/) {}
  // A picture pair has been written under this base name.
  virtual void PictureSaved(Machine&, std::string_view /*output_name*/) {}
  // The program is at its end (its exit sequence done, or TEMP.RAW refused): whatever the
  // host writes now comes after everything the PC did, and cannot change its result.
  virtual void ProgramEnding(Machine&) {}
};

}  // namespace mode13
