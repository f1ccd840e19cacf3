// SPDX-License-Identifier: GPL-3.0-or-later
// The suite's one version, copyright and licence, for every tool's --version (GNU form) and
// the one meaning of each exit status the tools share.
#pragma once

#include <string>
#include <string_view>

#ifndef MODE13_VERSION
#error "MODE13_VERSION comes from the build (CMake's project version)"
#endif
#ifndef MODE13_BUG_REPORT_URL
#error "MODE13_BUG_REPORT_URL comes from the build (CMake's MODE13_BUG_REPORT_URL)"
#endif

namespace mode13::rules {

inline constexpr std::string_view kVersion = MODE13_VERSION;
inline constexpr std::string_view kCopyright = "Copyright (C) 2026 the mode13 developers";
inline constexpr std::string_view kLicence =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// "NAME (mode13) 1.0.0", the copyright line and the licence lines.
inline std::string VersionText(std::string_view program) {
  std::string text(program);
  if (program != "mode13") text += " (mode13)";
  text += ' ';
  text += kVersion;
  text += '\n';
  text += kCopyright;
  text += '\n';
  text += kLicence;
  return text;
}

// The last lines of every tool's --help: where a problem is reported, and what helps.
inline std::string ReportText() {
  std::string text = "Report a problem at <";
  text += MODE13_BUG_REPORT_URL;
  text +=
      ">, with what `mode13 --version`\n"
      "says, the command you ran and, if it can be shared, the picture.\n";
  return text;
}

// Exit statuses every tool of the suite gives the same meaning.
inline constexpr int kStatusSuccess = 0;
inline constexpr int kStatusFailure = 1;       // a refusal or a file that could not be made
inline constexpr int kStatusUsage = 64;        // a wrong command line
inline constexpr int kStatusUnavailable = 69;  // the host lacks what was asked: no display,
                                               // no terminal, a module not installed

}  // namespace mode13::rules
