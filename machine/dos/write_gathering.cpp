// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/write_gathering.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mode13 {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

WriteGathering::Window::Window() {
  const size_t bytes = kSpreadLimit, bits = kBitBytes;
#ifdef __linux__
  // Room to start the window on a huge page's boundary.
  length_ = kHugePage + bytes + bits;
  mapping_ = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(mapping_);
  bytes_ = reinterpret_cast<uint8_t*>((at + kHugePage - 1) & ~(kHugePage - 1));
#else
  mapping_ = std::calloc(1, bytes + bits);
  if (mapping_ == nullptr) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(mapping_);
#endif
  held_ = reinterpret_cast<uint64_t*>(bytes_ + bytes);
}

WriteGathering::Window::~Window() {
#ifdef __linux__
  munmap(mapping_, length_);
#else
  std::free(mapping_);
#endif
}

void WriteGathering::Window::Huge() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (huge_) return;
  huge_ = true;
  // Only advice: where the host has no huge pages the window is as before. The bytes only:
  // of their bits a write touches a few here and there, which a huge page would make 2 MiB
  // of zeros each.
  (void)madvise(bytes_, kSpreadLimit, MADV_HUGEPAGE);
#endif
}

void WriteGathering::HoldBytes() {
  // Made once, at the first bytes that need it, and kept for every later run.
  // Left uninitialised: only the bytes gathered into it are ever written out.
  if (bytes_ == nullptr) {
    run_.reset(new uint8_t[kLimit]);
    bytes_ = run_.get();
  }
  std::memset(bytes_, 0, static_cast<size_t>(size_));
  zeros_ = false;
}

void WriteGathering::Take(const Write& w, Verdict verdict) {
  if (verdict.plan == Plan::kStart) {
    handle_ = w.handle;
    at_ = w.position;
  }
  if (zeros_) {
    if (verdict.zeros) {
      size_ += w.count;
      return;
    }
    HoldBytes();
  }
  if (!spread_ && Continues(w) && Fits(w.count)) {
    std::memcpy(bytes_ + size_, w.bytes, w.count);
    size_ += w.count;
    return;
  }
  if (!spread_) Spread(w.host_size);
  const int64_t offset = w.position - window_;
  std::memcpy(bytes_ + offset, w.bytes, w.count);
  Mark(offset, w.count, true);
  if (Continues(w)) {
    stretches_.back().end += w.count;
  } else {
    stretches_.push_back({w.position, w.position + w.count});
  }
}

bool WriteGathering::Spreads(const Write& w) const {
  if (handle_ != w.handle || zeros_) return false;
  const int64_t end = w.position + w.count;
  if (spread_) {
    if (w.position < window_ || end > window_ + static_cast<int64_t>(kSpreadLimit)) return false;
    if (!Continues(w) && stretches_.size() >= kMostStretches) return false;
    return !Held(w.position - window_, w.count);
  }
  // Only a run over the host's bytes may spread: every byte of it needs no new space. It
  // spreads for a write beyond a gap after it, as the second row of an interlaced pass comes;
  // a write that continues it but does not fit, or one before it (the same rows decoded
  // again), finds it written out as it is.
  const int64_t run_end = at_ + size_;
  if (run_end > w.host_size || w.position <= run_end) return false;
  const int64_t window = WindowFor(w.host_size);
  const int64_t window_end = window + static_cast<int64_t>(kSpreadLimit);
  return w.position >= window && end <= window_end && at_ >= window && run_end <= window_end;
}

void WriteGathering::Spread(int64_t host_size) {
  window_ = WindowFor(host_size);
  const auto offset = static_cast<size_t>(at_ - window_);
  if (!window_memory_) {
    window_memory_ = std::make_unique<Window>();
    held_ = window_memory_->held();
    any_ = window_memory_->any();
    full_ = window_memory_->full();
  }
  uint8_t* const wide = window_memory_->bytes();
  if (host_size >= static_cast<int64_t>(kHugeFile)) window_memory_->Huge();
  std::memmove(wide + offset, bytes_, static_cast<size_t>(size_));
  // From now on every run uses the window's memory: from its start while it continues
  // itself, moved into place when it spreads.
  bytes_ = wide;
  run_.reset();
  Mark(static_cast<int64_t>(offset), size_, true);
  stretches_.push_back({at_, at_ + size_});
  spread_ = true;
}

namespace {

// The words of a bit set that bits [first, first + count) fall in (count at least one), and
// the masks of the first and the last of them (one word: both masks apply to it).
struct WordSpan {
  int64_t first, last;
  uint64_t head, tail;
};

WordSpan WordsOf(int64_t first, int64_t count) {
  const int64_t end = first + count - 1;  // the last bit
  return {first >> 6, end >> 6, ~uint64_t{0} << (first & 63), ~uint64_t{0} >> (63 - (end & 63))};
}

bool Bit(const uint64_t* bits, int64_t n) {
  return (bits[n >> 6] >> (n & 63)) & 1;
}

// Whether any of bits [first, first + count) is set.
bool AnySet(const uint64_t* bits, int64_t first, int64_t count) {
  if (count <= 0) return false;
  const WordSpan span = WordsOf(first, count);
  if (span.first == span.last) return (bits[span.first] & span.head & span.tail) != 0;
  uint64_t any = (bits[span.first] & span.head) | (bits[span.last] & span.tail);
  for (int64_t word = span.first + 1; word < span.last; ++word) any |= bits[word];
  return any != 0;
}

// Sets or clears bits [first, first + count).
void SetRange(uint64_t* bits, int64_t first, int64_t count, bool value) {
  if (count <= 0) return;
  const WordSpan span = WordsOf(first, count);
  const auto set = [value](uint64_t& word, uint64_t mask) {
    word = value ? word | mask : word & ~mask;
  };
  if (span.first == span.last) {
    set(bits[span.first], span.head & span.tail);
    return;
  }
  set(bits[span.first], span.head);
  set(bits[span.last], span.tail);
  std::memset(bits + span.first + 1, value ? 0xFF : 0,
              static_cast<size_t>(span.last - span.first - 1) * sizeof(uint64_t));
}

}  // namespace

// A byte's bit lies in a word of 64, a block of the window; each block has a bit in any_
// (some of its bytes are held) and one in full_ (all of them are). A write of rows touches
// the bytes' own words only in the blocks it shares with bytes around it: the rest of it
// is a few bits of the blocks' sets, which stay in the processor's cache, where a bit for
// every byte would be a cold word for every 64 of them. A full block's word is zero.
bool WriteGathering::Held(int64_t offset, int64_t count) const {
  if (count <= 0) return false;
  const WordSpan span = WordsOf(offset, count);
  const auto part_held = [this](int64_t block, uint64_t mask) {
    return Bit(full_, block) || (Bit(any_, block) && (held_[block] & mask) != 0);
  };
  if (span.first == span.last) return part_held(span.first, span.head & span.tail);
  return part_held(span.first, span.head) || part_held(span.last, span.tail) ||
         AnySet(any_, span.first + 1, span.last - span.first - 1);
}

void WriteGathering::Mark(int64_t offset, int64_t count, bool held) {
  if (count <= 0) return;
  const WordSpan span = WordsOf(offset, count);
  // Part of a block: its word says which bytes, until the block is full.
  const auto mark_part = [this, held](int64_t block, uint64_t mask) {
    uint64_t word = held_[block];
    if (Bit(full_, block)) {
      word = ~uint64_t{0};
      SetRange(full_, block, 1, false);
    }
    word = held ? word | mask : word & ~mask;
    const bool full = word == ~uint64_t{0};
    held_[block] = full ? 0 : word;
    SetRange(full_, block, 1, full);
    SetRange(any_, block, 1, word != 0);
  };
  int64_t whole_from = span.first, whole_to = span.last + 1;
  if (span.first == span.last) {
    if ((span.head & span.tail) != ~uint64_t{0}) {
      mark_part(span.first, span.head & span.tail);
      return;
    }
  } else {
    if (span.head != ~uint64_t{0}) mark_part(whole_from++, span.head);
    if (span.tail != ~uint64_t{0}) mark_part(--whole_to, span.tail);
  }
  // Whole blocks: a write never lies over bytes held, and a run written out clears what
  // it held, so a whole block was empty (or is full) and its word is zero.
  SetRange(any_, whole_from, whole_to - whole_from, held);
  SetRange(full_, whole_from, whole_to - whole_from, held);
}

void WriteGathering::SortStretches() {
  // An interlaced picture's stretches come as four runs in the file's order, one a pass:
  // neighbouring runs are merged until one is left, a few passes over them rather than a
  // sort of them all. Any other order comes out sorted all the same, if more slowly.
  const auto before = [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; };
  const auto first = stretches_.begin(), last = stretches_.end();
  std::vector<size_t>& bounds = run_bounds_;
  bounds.assign(1, 0);
  for (auto it = first; it != last; ++it) {
    if (it != first && before(*it, *(it - 1))) bounds.push_back(static_cast<size_t>(it - first));
  }
  bounds.push_back(stretches_.size());
  if (bounds.size() > 64) {
    std::sort(first, last, before);
    return;
  }
  while (bounds.size() > 2) {
    size_t kept = 1;
    for (size_t i = 2; i < bounds.size(); i += 2) {
      std::inplace_merge(first + static_cast<ptrdiff_t>(bounds[i - 2]),
                         first + static_cast<ptrdiff_t>(bounds[i - 1]),
                         first + static_cast<ptrdiff_t>(bounds[i]), before);
      bounds[kept++] = bounds[i];
    }
    if (bounds.size() % 2 == 0) bounds[kept++] = bounds.back();
    bounds.resize(kept);
  }
}

WriteGathering::Flushed WriteGathering::FlushSpread(RunWriter& writer, int64_t host_size) {
  // The stretches in the file's order, those that meet joined: rows that filled each
  // other's gaps reach the host as one write.
  SortStretches();
  size_t joined = 0;
  for (const Stretch& s : stretches_) {
    if (joined > 0 && stretches_[joined - 1].end == s.begin) {
      stretches_[joined - 1].end = s.end;
    } else {
      stretches_[joined++] = s;
    }
  }
  stretches_.resize(joined);
  Flushed flushed;
  flushed.host_size = host_size;  // every byte lies over the host's
  for (const Stretch& s : stretches_) {
    const auto count = static_cast<size_t>(s.end - s.begin);
    size_t done = 0;
    // Each stretch is tried, as each row would have been: a failure is kept, not the last.
    const int e = writer.WriteAt(handle_, bytes_ + (s.begin - window_), count, s.begin, &done);
    if (flushed.error == 0 && (e != 0 || done < count)) flushed.error = e != 0 ? e : ENOSPC;
    Mark(s.begin - window_, s.end - s.begin, false);
  }
  stretches_.clear();
  spread_ = false;
  handle_ = -1;
  size_ = 0;
  zeros_ = true;
  return flushed;
}

WriteGathering::Flushed WriteGathering::Flush(RunWriter& writer, int64_t host_size) {
  if (spread_) return FlushSpread(writer, host_size);
  const int64_t end = at_ + size_;
  int e = 0;
  size_t done = 0;
  if (!zeros_) {
    e = writer.WriteAt(handle_, bytes_, static_cast<size_t>(size_), at_, &done);
  } else {
    // Zeros over bytes the host has are written; beyond them the file is lengthened.
    static const std::array<uint8_t, 65536> kZeros{};
    int64_t at = at_;
    const int64_t written_end = std::min(end, host_size);
    while (e == 0 && at < written_end) {
      const auto n = static_cast<size_t>(std::min<int64_t>(written_end - at, kZeros.size()));
      e = writer.WriteAt(handle_, kZeros.data(), n, at, &done);
      if (e == 0 && done < n) e = EIO;
      at += static_cast<int64_t>(done);
    }
    if (e == 0 && end > host_size) e = writer.Lengthen(handle_, end);
    if (e == 0) done = static_cast<size_t>(size_);
  }
  Flushed flushed;
  // The bytes were told as written; a failure now is kept for whoever asks.
  if (e != 0 || done < static_cast<size_t>(size_)) flushed.error = e != 0 ? e : ENOSPC;
  flushed.host_size = std::max(host_size, at_ + static_cast<int64_t>(done));
  handle_ = -1;
  size_ = 0;
  zeros_ = true;
  return flushed;
}

}  // namespace mode13
