// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden's files put in place whole: made aside beside their names and renamed, so that a
// name never holds part of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace huewiden {

// Refused (Refusal, naming no file) when anything has the name and replace is not given.
void CheckNameFree(const std::string& path, bool replace);

// The bytes put at path. Without replace an existing path is left alone and refused, even
// one that appears while the file is written. Throws Refusal (the message names no file; the
// caller knows it is path).
void PlaceFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace);

// From now on the file being written is removed if the program is stopped.
void RemoveTemporaryOnSignal();

}  // namespace huewiden
