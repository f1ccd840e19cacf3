// SPDX-License-Identifier: GPL-3.0-or-later
#include "doscalls/doscalls.h"

namespace mode13 {

namespace {

// Keeps the bit pattern instead of clamping: -1 becomes 65535.
uint16_t Word(int16_t value) {
  return static_cast<uint16_t>(value);
}

// The near buffer holds at least count bytes.
uint8_t* NearBuffer(std::string& buffer, uint16_t count) {
  // Only lengthens, so after a short read the bytes past those moved are old contents or NULs. The
  // resize may move the storage, hence data() is taken after it.
  if (buffer.size() < count) buffer.resize(count, '\0');
  return reinterpret_cast<uint8_t*>(buffer.data());
}

// A far transfer goes to DOS in one piece unless it runs past the end of its segment,
// where the offset wraps to 0: then the part beyond goes as a second piece.
template <typename Transfer>
void FarTransfer(State& s, int16_t handle, uint16_t count, int16_t segment, int16_t offset,
                 Transfer transfer) {
  const uint16_t seg = Word(segment), off = Word(offset);
  // Needs 32 bits, because offset 0 gives 65536. With offset FFF0h and count 32 it is 16, so 16
  // bytes go first and 16 follow at offset 0.
  const uint32_t to_segment_end = 0x10000u - off;
  const uint16_t first = count <= to_segment_end ? count : static_cast<uint16_t>(to_segment_end);
  uint16_t error;
  uint16_t moved = transfer(Word(handle), s.pc.memory.At(seg, off), first, &error);
  // The second piece goes only after a complete first one; going on after a short read would put
  // later bytes at the wrong place.
  if (error == 0 && moved == first && first < count) {
    transfer(Word(handle), s.pc.memory.At(seg, 0), static_cast<uint16_t>(count - first), &error);
  }
  s.pc.Working();
}

}  // namespace

void CloseHandle(State& s, int16_t& handle) {
  // The variable keeps the old number, so the caller must not use it again as an open handle.
  s.pc.dos.Close(Word(handle));
}

void CreateFile(State& s, std::string& name, int16_t& attribute, int16_t& handle, int16_t& error) {
  uint16_t e;
  handle = static_cast<int16_t>(s.pc.dos.Create(name, Word(attribute), &e));
  error = static_cast<int16_t>(e);
}

void OpenFile(State& s, std::string& name, int16_t& access, int16_t& sharing, int16_t& handle,
              int16_t& error) {
  // The masks keep each field out of the other's bits: sharing 4 with access 2 gives 4 × 16 + 2 =
  // 66.
  const auto mode = static_cast<uint8_t>((sharing & 7) * 16 + (access & 3));
  uint16_t e;
  handle = static_cast<int16_t>(s.pc.dos.Open(name, mode, &e));
  error = static_cast<int16_t>(e);
}

void ReadBlock(State& s, int16_t& handle, std::string& buffer, int16_t& count, int16_t& bytes,
               int16_t& status) {
  const uint16_t n = Word(count);
  uint16_t error;
  uint16_t read = s.pc.dos.Read(Word(handle), NearBuffer(buffer, n), n, &error);
  bytes = static_cast<int16_t>(read);
  // The error is tested first, so a failed call is not taken for a short one. A count of 0 that
  // moves nothing gives status 0.
  status = error != 0 ? static_cast<int16_t>(error) : read == n ? 0 : -1;
}

void WriteBlock(State& s, int16_t& handle, std::string& buffer, int16_t& count, int16_t& bytes,
                int16_t& status) {
  const uint16_t n = Word(count);
  uint16_t error;
  // A string shorter than the count is lengthened here too: the added NULs go into the file and
  // stay in the caller's string.
  uint16_t written = s.pc.dos.Write(Word(handle), NearBuffer(buffer, n), n, &error);
  bytes = static_cast<int16_t>(written);
  status = error != 0 ? static_cast<int16_t>(error) : written == n ? 0 : -1;
}

int32_t SeekToEnd(State& s, int16_t& handle) {
  uint16_t error;
  // This moves the file position as well, so a caller that goes on to read from the start must
  // seek back first.
  uint32_t position = s.pc.dos.Seek(Word(handle), 2, 0, &error);
  return error != 0 ? -1 : static_cast<int32_t>(position);
}

void SeekRecord(State& s, int16_t& handle, int16_t& record_length, int16_t& record_number) {
  const auto index = static_cast<uint16_t>(Word(record_number) - 1);
  // Widened before multiplying, since two 16-bit values would be promoted to int and could
  // overflow it. Record 3 of length 128 starts at 2 × 128 = 256.
  const uint32_t position = uint32_t{index} * Word(record_length);
  uint16_t error;
  s.pc.dos.Seek(Word(handle), 0, static_cast<int32_t>(position), &error);
}

void ReadFar(State& s, int16_t& handle, int16_t& count, int16_t& segment, int16_t& offset) {
  FarTransfer(
      s, handle, Word(count), segment, offset,
      [&](uint16_t h, uint8_t* p, uint16_t n, uint16_t* e) { return s.pc.dos.Read(h, p, n, e); });
}

void WriteFar(State& s, int16_t& handle, int16_t& count, int16_t& segment, int16_t& offset) {
  FarTransfer(s, handle, Word(count), segment, offset,
              [&](uint16_t h, uint8_t* p, uint16_t n, uint16_t* e) {
                // FarTransfer drops the outcome, and this flag goes with that; WriteBlock, which
                // returns a status, passes none.
                return s.pc.dos.Write(h, p, n, e, Dos::WriteReport::kIgnored);
              });
}

void ReadFar(State& s, int16_t& handle, int32_t& count, int16_t& segment, int16_t& offset) {
  // The int16_t variable selects the 16-bit overload; passing count itself would call this one
  // again. A count of 70,000 moves 70,000 - 65,536 = 4,464 bytes.
  auto low = static_cast<int16_t>(count);
  ReadFar(s, handle, low, segment, offset);
}

void WriteFar(State& s, int16_t& handle, int32_t& count, int16_t& segment, int16_t& offset) {
  auto low = static_cast<int16_t>(count);
  WriteFar(s, handle, low, segment, offset);
}

void FarMove(State& s, int16_t& source_segment, int16_t& source_offset,
             int16_t& destination_segment, int16_t& destination_offset, int16_t& count,
             int16_t& direction) {
  // Byte by byte, so that overlapping blocks behave exactly as the one-byte string move
  // does, repeating a pattern when the direction is the wrong one for the overlap.
  uint8_t* from = s.pc.memory.At(Word(source_segment), 0);
  uint8_t* to = s.pc.memory.At(Word(destination_segment), 0);
  const uint16_t from_off = Word(source_offset), to_off = Word(destination_offset);
  const uint16_t n = Word(count);
  if (direction == 0) {
    for (uint16_t i = 0; i < n; ++i) {
      // With source 0, destination 1 and count 3, the bytes A B C D become A A A A.
      to[static_cast<uint16_t>(to_off + i)] = from[static_cast<uint16_t>(from_off + i)];
    }
  } else {
    for (uint16_t i = 0; i < n; ++i) {
      // Offset 9 with count 10 covers bytes 9 down to 0; a first-byte offset here would move the
      // bytes below the block.
      to[static_cast<uint16_t>(to_off - i)] = from[static_cast<uint16_t>(from_off - i)];
    }
  }
  s.pc.Working();
}

void FarMove(State& s, int16_t& source_segment, int16_t& source_offset,
             int16_t& destination_segment, int16_t& destination_offset, int32_t& count,
             int16_t& direction) {
  auto low = static_cast<int16_t>(count);
  FarMove(s, source_segment, source_offset, destination_segment, destination_offset, low,
          direction);
}

void DiskFreeSpace(State& s, std::string& drive, int16_t& sectors_per_cluster,
                   int16_t& free_clusters, int16_t& bytes_per_sector) {
  // data() of an empty string is its terminating NUL: the current drive.
  const auto number = static_cast<uint8_t>(static_cast<uint8_t>(drive.data()[0]) & 0x1F);
  // Loaded with the caller's values, so that whatever the call leaves alone is handed back
  // unchanged. The total is fetched but not passed on.
  uint16_t spc = Word(sectors_per_cluster), free = Word(free_clusters),
           bps = Word(bytes_per_sector), total = 0;
  s.pc.dos.FreeSpace(number, &spc, &free, &bps, &total);
  sectors_per_cluster = static_cast<int16_t>(spc);
  free_clusters = static_cast<int16_t>(free);
  bytes_per_sector = static_cast<int16_t>(bps);
}

void FileExists(State& s, std::string& name, int16_t& result) {
  uint16_t error;
  constexpr uint8_t kReadCompatibility = 0;
  uint16_t handle = s.pc.dos.Open(name, kReadCompatibility, &error);
  if (error != 0) {
    result = 0;
    return;
  }
  // Without this each successful check would keep a handle in use.
  s.pc.dos.Close(handle);
  result = -1;
}

void CurrentDrive(State& s, std::string& text) {
  if (text.empty()) return;
  // Drive 0 is A here, whereas DiskFreeSpace counts A as 1.
  text[0] = static_cast<char>('A' + s.pc.dos.CurrentDrive());
}

}  // namespace mode13
