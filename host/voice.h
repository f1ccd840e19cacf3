// SPDX-License-Identifier: GPL-3.0-or-later
// The host's explanations: for each refusal of the converter, one line in plain words that
// says what is wrong and how to put it right. The converter itself only beeps, or shows its
// own short message; these lines never appear on the PC's screen.
#pragma once

#include <string>
#include <string_view>

#include "machine/hostfiles/filesystem.h"
#include "machine/program_events.h"

namespace mode13::host {

// Each looks at the files the PC sees: the host's own unless another file system is given.

// What a file is, judged by its first bytes: "a GIF89a picture", "a PNG picture", "a JPEG
// picture", "a BMP picture", "empty", "not a picture" (and "a GIF87a picture").
std::string WhatFileIs(const std::string& path, FileSystem& fs = PosixFileSystem::Host());

// The line for a refusal. host_errno is the host's reason behind the last failed file call
// (0 when there is none).
std::string ExplainRefusal(const RefusalNote& note, int host_errno = 0,
                           FileSystem& fs = PosixFileSystem::Host());

// The host path a DOS name resolves to ("" when its directory is missing), and that path's
// file name as the user would type it: the directory part as given, the file's own name as
// it is on disk.
std::string HostPath(std::string_view dos_name, FileSystem& fs = PosixFileSystem::Host());
std::string ShownName(std::string_view dos_name, FileSystem& fs = PosixFileSystem::Host());

}  // namespace mode13::host
