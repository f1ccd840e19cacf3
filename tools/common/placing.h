// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all, for the companion tools: each made aside under a unique
// hidden name in its target's directory, written, synced, and renamed into place, never
// written through a link. A stop signal removes the files still aside and ends the program as
// the signal would; a file is only ever removed when this run made it.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "rules/signals.h"

namespace mode13::tools {

// The signals that stop a tool: the suite's stop signals, and SIGPIPE, which a tool writing
// into a pipe gets when its reader has gone; it still ends the tool, the files aside removed.
inline constexpr int kToolStopSignals[] = {rules::kStopSignals[0], rules::kStopSignals[1],
                                           rules::kStopSignals[2], SIGPIPE};
static_assert(std::size(rules::kStopSignals) == 3, "every stop signal stops a tool too");

// While it lives, the tool's stop signals wait.
class ToolSignalsHeld : public rules::StopSignalsHeld {
 public:
  ToolSignalsHeld() : StopSignalsHeld(kToolStopSignals) {}
};

// From now on a stop signal removes the files still aside before it ends the program.
void RemoveAsideFilesOnSignal();

// Whether anything has this name as an output's: a file, a directory, a link (even a
// dangling one). A name that cannot be looked at (a file on the way to it instead of a
// directory, a directory that may not be searched) holds nothing that could be replaced:
// making the file there fails, and says why.
bool NameTaken(const std::string& path);

struct OutputFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The most files one call places.
inline constexpr size_t kMostOutputFiles = 4;

// Why a call placed nothing: which output and what went wrong with it, in words that do not
// name the file ("write failed: No space left on device").
struct PlacingFault {
  size_t output = 0;
  std::string problem;
};

// Writes every output aside, then puts them in place in order. With replace, a file of the
// name is replaced in one step (the caller has decided what may be); without it a name that
// is taken is never replaced, not even when it is taken meanwhile (a no-replace rename, or a
// hard link where the file system has none). When one cannot be written or placed, those not
// yet placed are removed and those this call placed under free names are taken back (when
// their names still hold them), so that the outputs appear together or not at all; files
// placed over others stay, since what they replaced is gone and each is whole.
std::optional<PlacingFault> PlaceFiles(const std::vector<OutputFile>& outputs, bool replace);

}  // namespace mode13::tools
