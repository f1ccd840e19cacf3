// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF's name when none is given: one the converter takes, a DOS name of at most eight
// characters with .gif after it, so that `mode13 NAME` works on it as it is.
#pragma once

#include <set>
#include <string>

namespace huewiden {

// INPUT's base name with .gif in its directory when DOS holds it as it stands and it is not
// INPUT itself (nor in taken, the names already given to other INPUTs of this run).
// Otherwise the short name DOS makes of it (NAME~N, the first N whose .gif no file in the
// directory has, letter case aside, and taken does not hold).
std::string DefaultOutput(const std::string& input, const std::set<std::string>& taken);

// The name as a set of taken names holds it: the whole path in lower case.
std::string TakenKey(const std::string& path);

}  // namespace huewiden
