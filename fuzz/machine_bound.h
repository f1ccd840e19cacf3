// SPDX-License-Identifier: GPL-3.0-or-later
// What the stand-in PC and its disk in memory may take of the heap for one input, for the
// bounds of the targets that run them (fuzz/peak.h).
#pragma once

#include <cstdint>

#include "fuzz/peak.h"
#include "machine/dos/read_ahead.h"
#include "machine/dos/write_gathering.h"
#include "machine/pc/memory.h"
#include "tests/support/memory_filesystem.h"

namespace mode13::fuzz {

// The DOS's writes gathered for one host call, and its block read ahead.
constexpr uint64_t kDosBuffers = WriteGathering::kLimit + ReadAhead::kRereadBlock;

// A disk that holds at most bytes in all, in at most files files.
constexpr uint64_t DiskBytes(uint64_t bytes, uint64_t files) {
  return MemoryFileSystem::MostHeld(bytes, files);
}

}  // namespace mode13::fuzz
