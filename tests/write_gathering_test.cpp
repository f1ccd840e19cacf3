// SPDX-License-Identifier: GPL-3.0-or-later
// Writes held back, on their own: which writes may wait and join a run, and what a run
// asks of the host when it is written out.
#include "machine/dos/write_gathering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace mode13 {
namespace {

using Plan = WriteGathering::Plan;

const std::vector<uint8_t> kData(65535, 7);
const std::vector<uint8_t> kZeros(65535, 0);

WriteGathering::Write At(int handle, int64_t position, int64_t size, int64_t host_size,
                         uint16_t count, bool counted = true, bool zeros = false) {
  return {handle, position, size, host_size, (zeros ? kZeros : kData).data(), count, counted};
}

// Takes the write in as the DOS would: a kStart after the run held is written out.
Plan Offer(WriteGathering& g, const WriteGathering::Write& w) {
  const WriteGathering::Verdict v = g.Judge(w);
  if (v.plan != Plan::kNow) g.Take(w, v);
  return v.plan;
}

TEST(WriteGathering, WaitsOnlyWhereALaterFailureHidesNothing) {
  const struct {
    const char* what;
    WriteGathering::Write write;
    Plan plan;
  } cases[] = {
      {"over the host's bytes", At(5, 1000, 5000, 5000, 100), Plan::kStart},
      {"continuing the run", At(5, 1100, 5000, 5000, 100), Plan::kJoin},
      {"through another handle", At(6, 1200, 5000, 5000, 100), Plan::kStart},
      {"elsewhere over the host's bytes: the run spreads", At(6, 3000, 5000, 5000, 100),
       Plan::kJoin},
      {"over bytes the run holds", At(6, 3050, 5000, 5000, 100), Plan::kStart},
      {"lengthening, the count read", At(5, 4950, 5000, 5000, 100), Plan::kNow},
      {"lengthening, the count ignored", At(5, 5000, 5000, 5000, 100, false), Plan::kStart},
      {"past a gap, the count ignored", At(5, 6000, 5000, 5000, 100, false), Plan::kNow},
  };
  // Each case meets the run the cases before it left.
  WriteGathering g;
  for (const auto& c : cases) {
    EXPECT_EQ(g.Judge(c.write).plan, c.plan) << c.what;
    if (c.plan == Plan::kStart) g = WriteGathering();  // the DOS writes the run out first
    if (c.plan != Plan::kNow) g.Take(c.write, g.Judge(c.write));
  }
}

TEST(WriteGathering, ARunOfDataStopsAtItsLimitARunOfZerosDoesNot) {
  WriteGathering data;
  int64_t at = 0;
  EXPECT_EQ(Offer(data, At(5, at, 0, 0, 65535, false)), Plan::kStart);
  for (int i = 1; i < 4; ++i) {
    at += 65535;
    EXPECT_EQ(Offer(data, At(5, at, at, 0, 65535, false)), Plan::kJoin);
  }
  at += 65535;  // 262,140 bytes held: 4 more fit, 5 do not
  EXPECT_EQ(data.Judge(At(5, at, at, 0, 4, false)).plan, Plan::kJoin);
  EXPECT_EQ(data.Judge(At(5, at, at, 0, 5, false)).plan, Plan::kStart);

  WriteGathering zeros;
  EXPECT_EQ(Offer(zeros, At(5, 0, 0, 0, 65535, false, true)), Plan::kStart);
  int64_t end = 65535;
  for (; end < 20 * 65535; end += 65535) {
    ASSERT_EQ(Offer(zeros, At(5, end, end, 0, 65535, false, true)), Plan::kJoin);
  }
  // Bytes that are not zeros would have to be held with all the zeros before them.
  EXPECT_EQ(zeros.Judge(At(5, end, end, 0, 100, false)).plan, Plan::kStart);
}

TEST(WriteGathering, ARowAfterARowOverTheHostsBytesIsJoinedAtOnce) {
  const uint8_t abc[] = {'a', 'b', 'c'}, nul[3] = {};
  WriteGathering g;
  EXPECT_FALSE(g.Joined({5, 0, 100, 100, abc, 3, true}));  // no run held
  Offer(g, {5, 0, 100, 100, abc, 3, true});
  EXPECT_TRUE(g.Joined({5, 3, 100, 100, abc, 3, true}));
  EXPECT_FALSE(g.Joined({5, 9, 100, 100, abc, 3, true}));  // not where the run ends
  EXPECT_FALSE(g.Joined({6, 6, 100, 100, abc, 3, true}));  // another handle
  EXPECT_FALSE(g.Joined({5, 6, 100, 7, abc, 3, false}));   // beyond the host's bytes
  WriteGathering zeros;
  Offer(zeros, {5, 100, 100, 100, nul, 3, false});
  EXPECT_FALSE(zeros.Joined({5, 103, 103, 200, abc, 3, true}));  // a run of zeros
  EXPECT_EQ(zeros.Judge({5, 103, 103, 200, abc, 3, true}).plan, Plan::kJoin);
}

// A host that records what reaches it.
struct Recorder : RunWriter {
  struct Call {
    int64_t position;
    std::string bytes;  // "" for a lengthening
    int64_t length;
  };
  int WriteAt(int, const uint8_t* bytes, size_t count, int64_t position, size_t* done) override {
    calls.push_back({position, std::string(bytes, bytes + count), 0});
    *done = std::min(count, store);
    return fail;
  }
  int Lengthen(int, int64_t length) override {
    calls.push_back({0, "", length});
    return 0;
  }
  std::vector<Call> calls;
  size_t store = SIZE_MAX;
  int fail = 0;
};

TEST(WriteGathering, ARunReachesTheHostInOneWriteAndZerosBeyondItAsALength) {
  const uint8_t abc[] = {'a', 'b', 'c'}, de[] = {'d', 'e'}, nul[4] = {};
  {
    WriteGathering g;
    Offer(g, {5, 10, 100, 100, abc, 3, true});
    Offer(g, {5, 13, 100, 100, de, 2, true});
    Recorder host;
    const auto flushed = g.Flush(host, 100);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].position, 10);
    EXPECT_EQ(host.calls[0].bytes, "abcde");
    EXPECT_EQ(flushed.error, 0);
    EXPECT_EQ(flushed.host_size, 100);
    EXPECT_EQ(g.handle(), -1);
  }
  {
    // Zeros over two of the host's bytes are written; the rest is a lengthening.
    WriteGathering g;
    Offer(g, {5, 8, 10, 10, nul, 4, false});
    Offer(g, {5, 12, 12, 10, nul, 4, false});
    Recorder host;
    const auto flushed = g.Flush(host, 10);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].bytes, std::string(2, '\0'));
    EXPECT_EQ(host.calls[0].position, 8);
    EXPECT_EQ(host.calls[1].length, 16);
    EXPECT_EQ(flushed.host_size, 16);
  }
  {
    // Bytes after zeros: the zeros become bytes of the one write.
    WriteGathering g;
    Offer(g, {5, 0, 0, 0, nul, 2, false});
    Offer(g, {5, 2, 2, 0, de, 2, false});
    Recorder host;
    g.Flush(host, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].bytes, std::string("\0\0de", 4));
  }
}

TEST(WriteGathering, BytesThatDoNotReachTheHostAreTold) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const struct {
    size_t store;
    int fail;
    int error;
    int64_t host_size;
  } cases[] = {{1, 0, ENOSPC, 21}, {0, EIO, EIO, 20}, {3, 0, 0, 23}};
  for (const auto& c : cases) {
    WriteGathering g;
    Offer(g, {5, 20, 20, 20, abc, 3, false});
    Recorder host;
    host.store = c.store;
    host.fail = c.fail;
    const auto flushed = g.Flush(host, 20);
    EXPECT_EQ(flushed.error, c.error) << c.store;
    EXPECT_EQ(flushed.host_size, c.host_size) << c.store;
  }
}

// Writes as the DOS makes them: a run held is written out before a write that starts its own
// run or goes to the host at once; at the end whatever is held is written out.
struct Driver {
  void Write(int64_t position, const std::string& bytes, int64_t host_size, bool counted = true) {
    size = std::max(size, host_size);
    const WriteGathering::Write w{5,
                                  position,
                                  size,
                                  host_size,
                                  reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<uint16_t>(bytes.size()),
                                  counted};
    const WriteGathering::Verdict v = g.Judge(w);
    plans.push_back(v.plan);
    if (v.plan != Plan::kJoin && g.handle() >= 0) g.Flush(host, host_size);
    size_t done;
    if (v.plan == Plan::kNow) {
      host.WriteAt(5, w.bytes, w.count, position, &done);
    } else {
      g.Take(w, v);
    }
    size = std::max(size, position + static_cast<int64_t>(bytes.size()));
  }
  WriteGathering g;
  Recorder host;
  std::vector<Plan> plans;
  int64_t size = 0;
};

// Row y of a picture whose rows are width bytes: bytes of its own.
std::string Row(int y, int width) {
  std::string row(static_cast<size_t>(width), '\0');
  for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<char>(y * 7 + x);
  return row;
}

TEST(WriteGathering, AnInterlacedPicturesRowsReachTheHostAsOneWrite) {
  constexpr int kWidth = 10, kHeight = 61;
  constexpr int64_t kFile = kWidth * kHeight;
  const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  // The whole picture, and ones cut short after three passes and after two.
  for (const int passes : {4, 3, 2}) {
    Driver d;
    std::string file(kFile, '.');
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = starts[pass]; y < kHeight; y += steps[pass]) {
        d.Write(y * kWidth, Row(y, kWidth), kFile);
        file.replace(static_cast<size_t>(y * kWidth), kWidth, Row(y, kWidth));
      }
    }
    d.g.Flush(d.host, kFile);
    // Every row after the first joins the run, spread over the file.
    EXPECT_EQ(std::count(d.plans.begin(), d.plans.end(), Plan::kStart), 1) << passes;
    std::string on_host(kFile, '.');
    int64_t last = -1;
    for (const auto& call : d.host.calls) {
      EXPECT_GT(call.position, last) << "in the file's order";
      last = call.position;
      on_host.replace(static_cast<size_t>(call.position), call.bytes.size(), call.bytes);
    }
    EXPECT_EQ(on_host, file) << passes;
    // The rows of the first passes lie apart: a write each (the even rows after three).
    EXPECT_EQ(d.host.calls.size(), passes == 4 ? 1u : passes == 3 ? 31u : 16u);
  }
}

TEST(WriteGathering, RowsInAnyOrderReachTheHostInTheFilesOrder) {
  // Bottom up after the first two: every row a run of its own in the order written.
  constexpr int kWidth = 10, kHeight = 200;
  constexpr int64_t kFile = kWidth * kHeight;
  std::vector<int> order = {0, 2};
  for (int y = kHeight - 1; y > 2; --y) order.push_back(y);
  order.push_back(1);
  Driver d;
  std::string file(kFile, '.');
  for (const int y : order) {
    d.Write(y * kWidth, Row(y, kWidth), kFile);
    file.replace(static_cast<size_t>(y * kWidth), kWidth, Row(y, kWidth));
  }
  d.g.Flush(d.host, kFile);
  EXPECT_EQ(std::count(d.plans.begin(), d.plans.end(), Plan::kStart), 1);
  ASSERT_EQ(d.host.calls.size(), 1u);
  EXPECT_EQ(d.host.calls[0].position, 0);
  EXPECT_EQ(d.host.calls[0].bytes, file);
}

TEST(WriteGathering, ASpreadRunStaysInItsWindowOverTheHostsBytes) {
  const std::string row = Row(1, 10);
  {
    // Beyond the host's bytes, or over bytes the run holds: a run of its own.
    Driver d;
    d.Write(100, row, 1000);
    d.Write(300, row, 1000);
    d.Write(995, row, 1000, false);
    d.Write(600, row, 1000);
    d.Write(605, row, 1000);
    // Before the run (the same rows decoded again): it is written out, not spread.
    d.Write(300, row, 1000);
    EXPECT_EQ(d.plans, (std::vector<Plan>{Plan::kStart, Plan::kJoin, Plan::kStart, Plan::kStart,
                                          Plan::kStart, Plan::kStart}));
  }
  {
    // A file larger than the window: it reaches on from where the run began, not back.
    const int64_t file = WriteGathering::kSpreadLimit + 100000;
    const int64_t end = 5000 + static_cast<int64_t>(WriteGathering::kSpreadLimit);
    Driver d;
    d.Write(5000, row, file);
    d.Write(end - 10, row, file);
    d.Write(100, row, file);
    EXPECT_EQ(d.plans, (std::vector<Plan>{Plan::kStart, Plan::kJoin, Plan::kStart}));
    Driver past;
    past.Write(5000, row, file);
    past.Write(end - 5, row, file);
    EXPECT_EQ(past.plans.back(), Plan::kStart);
  }
}

TEST(WriteGathering, ASpreadRunKnowsExactlyWhichBytesItHolds) {
  // Writes over the host's bytes at random, many of them at the edges of 64-byte blocks or
  // covering whole ones, beside a plain model of the bytes held: a write joins the spread
  // run exactly when it lies over none of them, and the host ends with every byte written.
  constexpr int64_t kFile = 4096;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Driver d;
  std::string file(kFile, '.');
  std::vector<bool> held(kFile, false);
  bool spread = false;
  int64_t run_end = 0, tail = -1;
  for (int i = 0; i < 20000; ++i) {
    int64_t at = next(kFile), count = 1 + next(200);
    if (next(2) == 0) at &= ~int64_t{63};
    if (next(3) == 0) count = 64 * (1 + next(3)) + (next(2) == 0 ? 0 : 1 + next(63));
    count = std::min(count, kFile - at);
    std::string bytes(static_cast<size_t>(count), '\0');
    for (auto& b : bytes) b = static_cast<char>('a' + next(26));
    const bool over_held =
        std::any_of(held.begin() + at, held.begin() + at + count, [](bool h) { return h; });
    Plan expected;
    if (tail < 0) {
      expected = Plan::kStart;
    } else if (spread) {
      expected = over_held ? Plan::kStart : Plan::kJoin;
    } else {
      expected = at == tail || at > run_end ? Plan::kJoin : Plan::kStart;
    }
    d.Write(at, bytes, kFile);
    ASSERT_EQ(d.plans.back(), expected) << "write " << i << " at " << at << ", " << count;
    if (expected == Plan::kStart) {
      std::fill(held.begin(), held.end(), false);
      spread = false;
      run_end = at + count;
    } else if (at != tail || spread) {
      spread = true;
    } else {
      run_end += count;
    }
    std::fill(held.begin() + at, held.begin() + at + count, true);
    tail = at + count;
    file.replace(static_cast<size_t>(at), bytes.size(), bytes);
  }
  d.g.Flush(d.host, kFile);
  std::string on_host(kFile, '.');
  for (const auto& call : d.host.calls) {
    on_host.replace(static_cast<size_t>(call.position), call.bytes.size(), call.bytes);
  }
  EXPECT_EQ(on_host, file);
}

TEST(WriteGathering, EveryStretchOfASpreadRunIsTriedAndTheFirstLossTold) {
  Driver d;
  for (int y = 0; y < 5; ++y) d.Write(y * 20, Row(y, 10), 100);
  d.host.store = 0;
  d.host.calls.clear();
  const auto flushed = d.g.Flush(d.host, 100);
  EXPECT_EQ(d.host.calls.size(), 5u);
  EXPECT_EQ(flushed.error, ENOSPC);
  EXPECT_EQ(flushed.host_size, 100);
  // Nothing of the run stays held: the same bytes join a new run.
  d.host.store = SIZE_MAX;
  d.Write(0, Row(0, 10), 100);
  d.Write(40, Row(2, 10), 100);
  EXPECT_EQ(d.plans.back(), Plan::kJoin);
}

}  // namespace
}  // namespace mode13
