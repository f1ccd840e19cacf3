// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/traps.h"

#include <utility>

#include "rules/screen.h"
#include "screens/screen.h"

namespace mode13 {

void ErrorMessageFor(std::string& message, int16_t code) {
  message = " Could not access file !";
  switch (code) {
    case error_code::kBadFileName:
    case error_code::kDeviceUnavailable:
      message = " Bad Pathname or Filename ! ";
      break;
    case error_code::kDiskFull:
      message = " Drive/Directory FULL ! ";
      break;
    case error_code::kFileNotFound:
    case error_code::kPathFileAccessError:
    case error_code::kPathNotFound:
      message = " Path or File not found. ";
      break;
    case error_code::kBadFileNumber:
    case error_code::kBadFileMode:
      message = " Incorrect file format ! ";
      break;
    case error_code::kDeviceFault:
    case error_code::kDeviceIoError:
    case error_code::kDiskNotReady:
    case error_code::kDiskMediaError:
      message = "Check Disk.";
      break;
    case error_code::kPermissionDenied:
      message = " Locked File ??? ";
      break;
    default:
      break;
  }
}

void StartupTrap(State& s) {
  s.NoGraphics = 1;
}

void ErrorTrap(State& s, const RuntimeError& error) {
  std::string message;
  ErrorMessageFor(message, static_cast<int16_t>(error.code()));
  // From here on nothing traps: the program stays in its error state until it ends.
  s.trap = Trap::kNone;
  // A name taken at the save is the output's; every other error is told of the input.
  const std::string& name =
      error.code() == error_code::kFileAlreadyExists ? s.OutputName : s.InputName;
  RefuseAbout(s, name, Refusal::kRuntimeError, std::move(message), error.code());
}

void Refuse(State& s, Refusal why, std::string text, long value) {
  RefuseAbout(s, s.InputName, why, std::move(text), value);
}

void RefuseAbout(State& s, std::string_view name, Refusal why, std::string text, long value) {
  s.MessageText = std::move(text);
  s.pc.host().Refused(s.pc, {why, name, value, s.MessageText});
  ShowMessageAndExit(s);
}

void ShowMessageAndExit(State& s) {
  s.status = exit_status::kRefused;
  ClearArea(s, 9, 22);
  s.pc.console.Beep();
  MessageBox(s, s.MessageText, 14, colour::kQuestion);
  s.pc.host().Asking(s.pc, Question::kMessageKey);
  s.pc.console.WaitKey();
  ExitProgram(s);
}

void ExitProgram(State& s) {
  Console& console = s.pc.console;
  if (s.MonoAdapter == 0) {
    s.pc.video.SetMode(video_mode::kColourText);
    console.ViewPrint(1, rules::kTextRows);
  }
  // No command interpreter is run for the screen clear: the screen is cleared directly.
  console.ClearScreen();
  TitleBox(s);
  console.Locate(22, 1);
  s.pc.files.CloseAll();
  throw ProgramEnd{s.status};
}

}  // namespace mode13
