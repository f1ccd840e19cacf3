// SPDX-License-Identifier: GPL-3.0-or-later
// Writes held back, on their own: which writes may wait and join a run, and what a run
// asks of the host when it is written out.
#include "machine/dos/write_gathering.h"

#include <gtest/gtest.h>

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
      {"not where the run ends", At(6, 3000, 5000, 5000, 100), Plan::kStart},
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

}  // namespace
}  // namespace mode13
