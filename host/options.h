// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: mode13 [OPTION]... [INPUT]...
#pragma once

#include <string>
#include <vector>

#include "machine/hostfiles/filesystem.h"

namespace mode13::host {

enum class FrontendChoice { kAuto, kWindow, kTerminal, kPiped, kBatch };

struct Conversion {
  std::string given;          // the INPUT as the command line gave it, for the messages
  std::string input;          // as typed at the input prompt: the path without its ".gif"
  std::string output;         // the output base name
  bool output_given = false;  // -o named it; otherwise it is INPUT's base name
  // Filled by PlanConversions. problem: why this INPUT is not converted, one line, with the
  // status it ends with; note: what the program chose for it (a short name), one line.
  std::string problem;
  int problem_status = 0;
  std::string note;
};

struct Options {
  bool help = false;
  bool version = false;
  FrontendChoice frontend = FrontendChoice::kAuto;
  bool interpolation = false;
  bool reuse = false;
  bool quiet = false;     // no summary of what was written, no notes
  std::string directory;  // -t: where the pairs and the work file go ("" for here)
  // -j: how many of a batch's INPUTs are converted at once; 0 for one per processor.
  unsigned jobs = 0;
  // One per INPUT, in order; empty for the dialogue as it always was.
  std::vector<Conversion> conversions;
};

// Reads the arguments (argv[1] on) without looking at any file. False with a one-line
// message in *error for a wrong command line; *try_help tells whether "Try 'mode13 --help'"
// belongs after it.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* try_help);

// Looks at the disk for each conversion, in the directory the pairs go to (the current one
// by the time this is called), as the dialogue would, before anything runs: the input exists
// with ".GIF" added; an output name given with -o has a base and at most 8 characters; a
// base name taken from an INPUT that DOS cannot hold, or that an earlier INPUT of the same
// run takes, gets DOS's short name (a note says so); no pair is there yet; the directories
// the files go to are there and writable. Each conversion that fails gets its problem and
// the status it would end with alone; the others stay untouched.
void PlanConversions(std::vector<Conversion>* conversions,
                     FileSystem& fs = PosixFileSystem::Host());

std::string HelpText();
std::string VersionText();

}  // namespace mode13::host
