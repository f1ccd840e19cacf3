// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogue.h"

#include "app/run.h"
#include "doscalls/doscalls.h"
#include "rules/names.h"
#include "rules/text.h"
#include "screens/screen.h"

namespace mode13 {

namespace {

// One key, not echoed, upper-cased.
std::string UpperKey(State& s) {
  return rules::AsciiUpper(s.pc.console.WaitKey());
}

enum class Answer { kAccepted, kRestart };

// The output prompt on row 11; a name whose picture files exist is asked for again.
Answer AskOutputName(State& s) {
  Console& console = s.pc.console;
  for (;;) {
    console.Locate(11, 11);
    console.Print("OUTPUT FILEname (no ext):");
    s.pc.host().Asking(s.pc, Question::kOutputName);
    s.OutputName = console.LineInput();
    // A name too long for DOS, or one without a base name, starts the dialogue again.
    if (const rules::OutputNameFit fit = rules::CheckOutputName(s.OutputName);
        fit != rules::OutputNameFit::kFits) {
      s.pc.host().Refused(s.pc, {fit == rules::OutputNameFit::kTooLong ? Refusal::kOutputTooLong
                                                                      : Refusal::kOutputNoBase,
                                 s.OutputName});
      console.Beep();
      return Answer::kRestart;
    }
    // Either file of the pair is enough to refuse the name: nothing is overwritten.
    if (Exists(s, s.OutputName + ".bld") || Exists(s, s.OutputName + ".plt")) {
      s.pc.host().Refused(s.pc, {Refusal::kOutputExists, s.OutputName});
      console.Beep();
      continue;
    }
    return Answer::kAccepted;
  }
}

}  // namespace

bool Exists(State& s, const std::string& name) {
  std::string dos_name = name + '\0';
  int16_t result = 0;
  FileExists(s, dos_name, result);
  return result == -1;
}

void MainDialogue(State& s) {
  Console& console = s.pc.console;
  for (;;) {
    s.pc.files.CloseAll();
    ClearArea(s, 9, 22);
    if (Exists(s, "TEMP.RAW")) {
      CenterText(s, "Use TEMP.RAW file ? [Y/N]", 14, colour::kQuestion);
      s.pc.host().Asking(s.pc, Question::kReuse);
      s.ReuseRawFlag = UpperKey(s) == "Y" ? 1 : 0;
    }
    ClearArea(s, 9, 22);
    console.Color(colour::kTypedName);
    console.Locate(10, 11);
    console.Print("INPUT  FILEname (no ext):");
    s.pc.host().Asking(s.pc, Question::kInputName);
    s.InputName = console.LineInput();
    s.InputName += rules::kInputExtension;
    if (!Exists(s, s.InputName)) {
      s.pc.host().Refused(s.pc, {Refusal::kInputMissing, s.InputName});
      console.Beep();
      continue;
    }
    s.pc.host().InputChosen(s.pc, s.InputName, s.ReuseRawFlag);
    if (AskOutputName(s) == Answer::kRestart) continue;
    MethodQuestion(s);
  }
}

void MethodQuestion(State& s) {
  // A declined estimate comes back here, as often as the user declines it.
  for (;;) {
    ClearArea(s, 9, 22);
    CenterText(s, "[I]nterpolation or [C]olor Averaging", 14, colour::kQuestion);
    s.pc.host().Asking(s.pc, Question::kMethod);
    // Any key but I means colour averaging; the run decides the level.
    if (UpperKey(s) == "I") s.AveragingLevel = 99;
    ConversionRun(s);
  }
}

}  // namespace mode13
