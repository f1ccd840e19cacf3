// SPDX-License-Identifier: GPL-3.0-or-later
// Writes held back so that they reach the host together. Writes that continue one another
// in a plain file wait in one run, which reaches the host in one write when something else
// is asked of the files: rows written one after another cost one host call between them,
// not one each. They wait only where a later failure hides nothing from the caller: over
// the file's existing bytes, which need no new space, and beyond its end for a caller that
// ignores the count. A run of zero bytes that lengthens the file is not written at all: the
// host lengthens the file with zeros.
//
// Writes over the file's existing bytes that do not continue one another (an interlaced
// picture's rows, a pass at a time over the whole file) spread the run: its bytes are then
// kept laid out as the file, each in its place, and reach the host as the stretches they
// make by then, which for rows that fill each other's gaps is again a few large writes. A
// spread run holds each byte once: a write over bytes it holds writes it out first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mode13 {

// How a run reaches the host.
class RunWriter {
 public:
  // Writes count bytes at position into the file under the handle, in as many host calls as
  // it takes: 0 or the errno of a failure; *done the bytes stored, fewer than count when the
  // host stores no more.
  virtual int WriteAt(int handle, const uint8_t* bytes, size_t count, int64_t position,
                      size_t* done) = 0;
  // Sets the file's length, the host filling what it adds with zeros (and taking their
  // room at once where it can, so that writes over them later need none).
  virtual int Lengthen(int handle, int64_t length) = 0;

 protected:
  ~RunWriter() = default;
};

class WriteGathering {
 public:
  // A run holds at most this many bytes (a run of zeros holds none): enough that a host
  // call carries a hundred rows or more (the host takes large writes for less per byte than
  // writes of one DOS block), little beside the program's memory. Any one DOS write fits in
  // an empty run.
  static constexpr size_t kLimit = size_t{256} << 10;
  static_assert(kLimit >= UINT16_MAX);
  // A spread run's bytes lie within a window of the file this large: the whole of a file of
  // up to this size (a 2,048 x 8,192 picture), else from where the run began. Its memory is
  // taken when a run first spreads, and only the pages written into are ever touched.
  static constexpr size_t kSpreadLimit = size_t{16} << 20;
  // A file at least this large has its window in huge pages.
  static constexpr size_t kHugeFile = size_t{2} << 20;
  // The most stretches a spread run holds apart.
  static constexpr size_t kMostStretches = size_t{1} << 16;
  // The window's bits: one for each byte, and two for each block of 64 bytes.
  static constexpr size_t kBitBytes = kSpreadLimit / 8 + 2 * (kSpreadLimit / 64 / 8);

  // A write of count bytes (at least one) at position into a plain file open for writing.
  struct Write {
    int handle;
    int64_t position;
    int64_t size;       // the file's length as DOS sees it, bytes held back included
    int64_t host_size;  // the length the host has been given
    const uint8_t* bytes;
    uint16_t count;
    bool counted;  // the caller reads the count of bytes stored
  };

  enum class Plan {
    kNow,    // to the host at once
    kStart,  // held, in a run of its own (the run held before it written out first)
    kJoin,   // held, joining the run held (continuing it, or spreading it)
  };
  struct Verdict {
    Plan plan = Plan::kNow;
    bool zeros = false;  // its bytes are all zero and lie beyond the host's
  };

  // The write continues the run held, each decoded row after the one before: over bytes
  // the host has (which need no new space and are not worth scanning for zeros), in a run of
  // bytes with room for them. Then they are taken in at once and it is true; otherwise
  // Judge decides.
  bool Joined(const Write& w) {
    return Joined(w.handle, w.position, w.host_size, w.bytes, w.count);
  }
  // The same from the write's parts, so that a caller builds the whole write only when
  // Judge needs it.
  bool Joined(int handle, int64_t position, int64_t host_size, const uint8_t* bytes,
              uint16_t count) {
    if (zeros_ || spread_ || position + count > host_size || handle_ != handle ||
        at_ + size_ != position || !Fits(count)) {
      return false;
    }
    std::memcpy(bytes_ + size_, bytes, count);
    size_ += count;
    return true;
  }

  // Any other write.
  Verdict Judge(const Write& w) const {
    const int64_t end = w.position + w.count;
    if (end <= w.host_size) {
      if (!spread_ && Continues(w) && Fits(w.count)) return {Plan::kJoin};
      return {Spreads(w) ? Plan::kJoin : Plan::kStart};
    }
    // A write that lengthens the file may need space the disk does not have: it waits only
    // for a caller that does not look at the count, and never past a gap, which the host
    // fills.
    if (end > w.size && (w.counted || w.position > w.size)) return {};
    // Only zeros beyond the host's bytes are worth telling apart: they need not be written.
    const bool zeros = AllZero(w.bytes, w.count);
    // A run of zeros takes no memory, so it may grow to any length while zeros follow.
    const bool joins = !spread_ && Continues(w) && ((zeros_ && zeros) || Fits(w.count));
    return {joins ? Plan::kJoin : Plan::kStart, zeros};
  }

  // Takes in the bytes of a write judged kStart (when no run is held) or kJoin.
  void Take(const Write& w, Verdict verdict);

  // The handle whose run is held, or -1.
  int handle() const { return handle_; }

  // What reached the host of the run written out.
  struct Flushed {
    int64_t host_size = 0;  // the file's length on the host now
    int error = 0;          // the host errno when not every byte reached it
  };
  // Writes the run out and lets go of it; host_size is the file's length on the host.
  Flushed Flush(RunWriter& writer, int64_t host_size);

 private:
  // Where the last write taken ended.
  int64_t Tail() const { return spread_ ? stretches_.back().end : at_ + size_; }
  bool Continues(const Write& w) const { return handle_ == w.handle && Tail() == w.position; }
  bool Fits(uint16_t count) const { return size_ + count <= static_cast<int64_t>(kLimit); }
  // Whether a write over the host's bytes may join the run by spreading it (or, spread,
  // within it): the run is of bytes over the host's, the write lies in the run's window, and
  // over none of the bytes held.
  bool Spreads(const Write& w) const;
  // Where the window would begin for a run that spreads now.
  int64_t WindowFor(int64_t host_size) const {
    return host_size <= static_cast<int64_t>(kSpreadLimit) ? 0 : at_;
  }
  // The run's bytes become a spread run laid out from window_.
  void Spread(int64_t host_size);
  // Whether any of count bytes from offset (in the window) is held; marks them held or not.
  bool Held(int64_t offset, int64_t count) const;
  void Mark(int64_t offset, int64_t count, bool held);
  Flushed FlushSpread(RunWriter& writer, int64_t host_size);
  // The stretches in the file's order.
  void SortStretches();
  // Each byte equal to the next, and the first zero: stops at the first difference, which
  // in a row of picture data is at once.
  static bool AllZero(const uint8_t* bytes, size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
  }
  // The run so far was all zeros, which it did not keep: they become bytes held.
  void HoldBytes();

  struct Stretch {
    int64_t begin, end;  // file positions
  };
  // Memory for a spread run's bytes and their bits: the system's zero pages, touched only
  // where written; in huge pages for a large file, whose window is written nearly whole (a
  // fault for each 2 MiB rather than each 4 KiB).
  class Window {
   public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    uint8_t* bytes() const { return bytes_; }
    uint64_t* held() const { return held_; }
    uint64_t* any() const { return held_ + kSpreadLimit / 64; }
    uint64_t* full() const { return any() + kSpreadLimit / 64 / 64; }
    void Huge();

   private:
    void* mapping_ = nullptr;
    size_t length_ = 0;
    uint8_t* bytes_ = nullptr;
    uint64_t* held_ = nullptr;
    bool huge_ = false;
  };

  int handle_ = -1;
  int64_t at_ = 0;  // a run's first byte, bytes_[0], until it spreads
  int64_t size_ = 0;
  bool zeros_ = true;  // the run is all zero bytes, which bytes_ does not keep
  bool spread_ = false;
  int64_t window_ = 0;              // a spread run: the file position of bytes_[0]
  std::vector<Stretch> stretches_;  // a spread run's, in the order written
  std::vector<size_t> run_bounds_;  // where SortStretches finds each ascending run begin
  // kLimit bytes, or the window's once a run spread.
  uint8_t* bytes_ = nullptr;
  std::unique_ptr<uint8_t[]> run_;
  // The window's bytes, and a bit for each, set where the spread run holds it (see Held).
  std::unique_ptr<Window> window_memory_;
  uint64_t* held_ = nullptr;
  uint64_t* any_ = nullptr;
  uint64_t* full_ = nullptr;
};

}  // namespace mode13
