/*
 * Turns a runtime error into a message on the text screen and then ends the program. ErrorTrap
 * picks the wording, reports to the host and goes on to ShowMessageAndExit, which waits for a key
 * and calls ExitProgram. That last step throws ProgramEnd with s.status, so none of the three
 * returns to its caller.
 */
#include "console/errors.h"

#include "console/screen.h"

namespace mode13 {

void ErrorMessageFor(std::string& message, int16_t code) {
  message = " Could not access file !";
  // A code without a case, such as 5, keeps the general wording set above.
  switch (code) {
    case 64:
    case 68:
      message = " Bad Pathname or Filename ! ";
      break;
    case 61:
      message = " Drive/Directory FULL ! ";
      break;
    case 53:
    case 75:
    case 76:
      message = " Path or File not found. ";
      break;
    case 52:
    case 54:
      message = " Incorrect file format ! ";
      break;
    case 25:
    case 57:
    case 71:
    case 72:
      message = "Check Disk.";
      break;
    case 70:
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
  s.MessageText = message;
  s.pc.host().Refused(s.pc, {Refusal::kRuntimeError, s.InputName, error.code(), s.MessageText});
  // From here on nothing traps: the program stays in its error state until it ends.
  s.trap = Trap::kNone;
  ShowMessageAndExit(s);
}

void ShowMessageAndExit(State& s) {
  // Set before ExitProgram, which carries this value out in ProgramEnd.
  s.status = exit_status::kRefused;
  ClearArea(s, 9, 22);
  s.pc.console.Beep();
  MessageBox(s, s.MessageText, 14, 15);
  s.pc.host().Asking(s.pc, Question::kMessageKey);
  s.pc.console.WaitKey();
  ExitProgram(s);
}

void ExitProgram(State& s) {
  Console& console = s.pc.console;
  if (s.MonoAdapter == 0) {
    s.pc.video.SetMode(video_mode::kColourText);
    console.ViewPrint(1, 25);
  }
  // No command interpreter is run for the screen clear: the screen is cleared directly.
  console.ClearScreen();
  TitleBox(s);
  console.Locate(22, 1);
  // Must come before the throw, since nothing after it runs.
  s.pc.files.CloseAll();
  throw ProgramEnd{s.status};
}

}  // namespace mode13
