// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: mode13 [OPTION]... [INPUT]...
#pragma once

#include <string>
#include <vector>

namespace mode13::host {

// Exit status of a wrong command line.
inline constexpr int kUsageStatus = 64;

enum class FrontendChoice { kAuto, kWindow, kTerminal, kPiped, kBatch };

struct Conversion {
  std::string input;   // as typed at the input prompt: the path without its ".gif"
  std::string output;  // the output base name
};

struct Options {
  bool help = false;
  bool version = false;
  FrontendChoice frontend = FrontendChoice::kAuto;
  bool interpolation = false;
  bool reuse = false;
  // One per INPUT, in order; empty for the dialogue as it always was.
  std::vector<Conversion> conversions;
};

// Reads the arguments (argv[1] on). False with a one-line message in *error for a wrong
// option; *try_help tells whether "Try 'mode13 --help'" belongs after it.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* try_help);

// Checks every name as the dialogue would before anything runs: each input exists with
// ".GIF" added, each output name has a base, at most 8 characters and no picture pair of its
// own yet, and no two inputs write the same pair. False with a one-line message naming the
// rule.
bool CheckNames(const Options& options, std::string* error);

std::string HelpText();
std::string VersionText();

}  // namespace mode13::host
