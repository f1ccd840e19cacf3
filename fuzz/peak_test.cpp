// SPDX-License-Identifier: GPL-3.0-or-later
// The heap count behind the fuzz targets' bounds: every way of allocating is counted, what is
// given back is taken off, the peak is the most held at once, and a bound that is passed ends
// the run naming its target.
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/peak.h"

namespace mode13::fuzz {
namespace {

// Keeps the compiler from leaving out an allocation whose block is never used.
void Keep(void* p) {
  asm volatile("" : : "g"(p) : "memory");
}

constexpr uint64_t kBlock = MiB(1);
// The allocator rounds a block up by a few bytes, or a page for a mapped one.
constexpr uint64_t kRounding = KiB(8);

TEST(HeapBound, CountsEveryWayOfAllocatingAndTakesOffWhatIsGivenBack) {
  ASSERT_TRUE(HeapCounted());
  struct Way {
    const char* what;
    void (*allocate_and_free)();
  };
  const Way ways[] = {
      {"malloc", [] { void* p = std::malloc(kBlock); Keep(p); std::free(p); }},
      {"calloc", [] { void* p = std::calloc(kBlock / 16, 16); Keep(p); std::free(p); }},
      {"realloc grown", [] {
         void* p = std::malloc(KiB(4));
         Keep(p);
         p = std::realloc(p, kBlock);
         Keep(p);
         std::free(p);
       }},
      {"posix_memalign", [] {
         void* p = nullptr;
         ASSERT_EQ(posix_memalign(&p, 4096, kBlock), 0);
         Keep(p);
         std::free(p);
       }},
      {"aligned_alloc", [] { void* p = std::aligned_alloc(64, kBlock); Keep(p); std::free(p); }},
      {"new[]", [] { auto* p = new char[kBlock]; Keep(p); delete[] p; }},
      {"aligned new", [] {
         struct alignas(256) Big { char bytes[kBlock]; };
         auto* p = new Big;
         Keep(p);
         delete p;
       }},
      {"vector", [] { std::vector<char> v(kBlock); Keep(v.data()); }},
  };
  for (const Way& way : ways) {
    {
      const HeapBound bound(2 * kBlock, "the test");
      way.allocate_and_free();
      EXPECT_GE(bound.Peak(), kBlock) << way.what;
      EXPECT_LE(bound.Peak(), kBlock + KiB(4) + kRounding) << way.what;
    }
    // Given back: nothing of it is held when the next count starts.
    const HeapBound after(2 * kBlock, "the test");
    EXPECT_LE(after.Peak(), kRounding) << way.what;
  }
}

TEST(HeapBound, ThePeakIsTheMostHeldAtOnce) {
  const HeapBound bound(8 * kBlock, "the test");
  for (int i = 0; i < 10; ++i) {
    void* p = std::malloc(kBlock);
    Keep(p);
    std::free(p);
  }
  EXPECT_LT(bound.Peak(), kBlock + kRounding);
  void* a = std::malloc(kBlock);
  void* b = std::malloc(kBlock);
  Keep(a);
  Keep(b);
  std::free(a);
  std::free(b);
  EXPECT_GE(bound.Peak(), 2 * kBlock);
  EXPECT_LT(bound.Peak(), 2 * kBlock + kRounding);
}

TEST(HeapBoundDeathTest, AnInputBeyondItsBoundEndsTheRun) {
  EXPECT_DEATH(
      {
        const HeapBound bound(kBlock, "the test target");
        void* p = std::malloc(2 * kBlock);
        Keep(p);
        std::free(p);
      },
      "more than the 1024 KiB the test target allows it");
  // Within the bound, nothing happens.
  const HeapBound bound(kBlock, "the test target");
  void* p = std::malloc(kBlock / 2);
  Keep(p);
  std::free(p);
}

}  // namespace
}  // namespace mode13::fuzz
