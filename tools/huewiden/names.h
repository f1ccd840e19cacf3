// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF's name when none is given: one the converter takes, a DOS name of at most eight
// characters with .gif after it, so that `mode13 NAME` works on it as it is.
#pragma once

#include <set>
#include <string>

namespace huewiden {

// Whether text is a DOS base name: one to eight characters, each a letter, a digit or one of
// the marks DOS allows in a name.
bool IsDosBaseName(const std::string& text);

// INPUT's base name with .gif in its directory when that is a DOS name and not INPUT itself
// (nor a name in taken, lower case, already given to another INPUT of this run). Otherwise
// the name made the way DOS makes a short name: the base name in upper case without the
// characters DOS does not take, cut to leave room for ~N, with the first N from 1 whose name
// no file in the directory has (letter case aside) and taken does not hold.
std::string DefaultOutput(const std::string& input, const std::set<std::string>& taken);

// The name as a set of taken names holds it: the whole path in lower case.
std::string TakenKey(const std::string& path);

}  // namespace huewiden
