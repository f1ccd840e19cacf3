// SPDX-License-Identifier: GPL-3.0-or-later
// Small files on the host's file system, for the layer around the PC: the start of a file
// to tell what it is, a whole small file read, one replaced whole or not at all, and a path
// made absolute. Each works on any FileSystem, so the same code runs on the host's own
// files and on a test's tree in memory. Every call returns 0 or the errno of its failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "machine/hostfiles/filesystem.h"

namespace mode13 {

// Up to limit bytes from the start of the file (fewer when it is shorter).
int ReadStart(FileSystem& fs, const std::string& path, size_t limit, std::string* bytes);

// The file at path holds exactly bytes afterwards, or is as it was: they are written to a
// new hidden file beside it, which then takes the name in one step. A failure leaves no
// temporary file behind.
int ReplaceWhole(FileSystem& fs, const std::string& path, std::string_view bytes);

// The path from the root: a relative one is taken from the current directory.
int AbsolutePath(FileSystem& fs, const std::string& path, std::string* absolute);

}  // namespace mode13
