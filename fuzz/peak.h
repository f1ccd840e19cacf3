// SPDX-License-Identifier: GPL-3.0-or-later
// A bound on the memory one fuzz input may take. Every allocation the process makes is
// counted (its heap in use, by the allocator's own sizes), and a HeapBound made at the start
// of a target's work checks, when it ends, that the most held at once since then stayed
// within what that input may take: an input that makes a reader allocate out of proportion
// to what it reads ends the run as a finding, named as the input that did it, and the same
// input does the same when run again alone.
//
// libFuzzer's own limits do not do this without the sanitizers: its -malloc_limit_mb works
// through their allocator's hooks, and its -rss_limit_mb samples the resident size once a
// second and blames whichever input is running then. Counting allocations rather than
// resident pages also sees a large block that is never touched, and is not moved by what
// earlier inputs left in the heap or by the program's code being paged in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mode13::fuzz {

constexpr uint64_t KiB(uint64_t n) {
  return n << 10;
}
constexpr uint64_t MiB(uint64_t n) {
  return n << 20;
}

// Room for what any target takes whatever its input: the allocator's rounding and the small
// blocks of containers, messages and file names. Each target adds what its input can make
// it take.
constexpr uint64_t kSmallAllocations = MiB(1);

class HeapBound {
 public:
  // most: the bytes the work may hold at once beyond what was held when it began; what:
  // the target, as the finding's message names it ("the GIF target").
  HeapBound(uint64_t most, const char* what);
  // Aborts with a message when the most held went beyond the bound.
  ~HeapBound();
  HeapBound(const HeapBound&) = delete;
  HeapBound& operator=(const HeapBound&) = delete;

  // The most held so far beyond the start (for tests of the count itself).
  uint64_t Peak() const;

 private:
  uint64_t most_;
  const char* what_;
  int64_t start_;
};

// Whether allocations are counted in this build (not where the allocator is one the
// counting cannot reach).
bool HeapCounted();

}  // namespace mode13::fuzz
