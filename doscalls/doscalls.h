// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's own DOS routines: files by handle, block transfers by segment and
// offset, and the disk questions. Each is a thin wrapper round one DOS service or one
// block copy.
//
// Every argument is a reference to a 16-bit variable or to a string; inputs are read from
// the variables, outputs written back into them. None of the routines raises an error:
// each reports a failure only as its comment says, several not at all.
//
// - A name carries its own terminating NUL, which the caller appends ("temp.raw" + NUL);
//   DOS reads it up to that NUL and never looks at the string's length.
// - Counts are unsigned 16-bit (0..65535): a count of 64,000 lies in an int16_t as -1536.
//   The far transfers also take a 32-bit count, of which only the low word is read.
// - A far address is a segment word and an offset word, linear = segment × 16 + offset.
// - A near buffer is a string whose bytes are the buffer, from its first byte. When it is
//   shorter than the count it is first lengthened with NUL bytes to the count, so that a
//   transfer never runs past it.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// 3Eh: closes the handle; a DOS error is ignored.
void CloseHandle(State& s, int16_t& handle);

// 3Ch: creates the file, or cuts an existing one to length 0, with attribute as its file
// attribute. Success: handle, error 0. Failure: handle 0, error = the DOS error code.
void CreateFile(State& s, std::string& name, int16_t& attribute, int16_t& handle, int16_t& error);

// 3Dh: opens with mode (sharing AND 7) × 16 + (access AND 3); access 0 read, 1 write,
// 2 read and write. Results as CreateFile.
void OpenFile(State& s, std::string& name, int16_t& access, int16_t& sharing, int16_t& handle,
              int16_t& error);

// 3Fh / 40h into or from a near buffer. Success: bytes = the number moved, status 0 when
// that is count and -1 when fewer (end of file, or a full disk for a write). Failure:
// bytes 0, status = the DOS error code.
void ReadBlock(State& s, int16_t& handle, std::string& buffer, int16_t& count, int16_t& bytes,
               int16_t& status);
void WriteBlock(State& s, int16_t& handle, std::string& buffer, int16_t& count, int16_t& bytes,
                int16_t& status);

// 42h from the end, distance 0: the new position, which is the file's length. After a DOS
// error the result means nothing (-1).
int32_t SeekToEnd(State& s, int16_t& handle);

// 42h from the start to (record_number - 1) × record_length: the difference taken in
// 16 bits, the product unsigned 16 × 16 → 32 bits, so record 0 is 65535 × record_length.
// A DOS error is ignored.
void SeekRecord(State& s, int16_t& handle, int16_t& record_length, int16_t& record_number);

// 3Fh / 40h into or from segment:offset; neither errors nor short transfers are reported.
// Past the end of the file a read leaves the rest of the destination as it was. A block
// that runs past offset FFFFh continues at offset 0 of the same segment.
void ReadFar(State& s, int16_t& handle, int16_t& count, int16_t& segment, int16_t& offset);
void WriteFar(State& s, int16_t& handle, int16_t& count, int16_t& segment, int16_t& offset);
void ReadFar(State& s, int16_t& handle, int32_t& count, int16_t& segment, int16_t& offset);
void WriteFar(State& s, int16_t& handle, int32_t& count, int16_t& segment, int16_t& offset);

// Copies count bytes one at a time. Direction 0: ascending from the two offsets. Any other
// direction: descending, the offsets naming the last byte of each block. Offsets wrap
// within their segments. With overlapping blocks the caller picks the direction that is
// right for them (ascending when the destination lies below the source).
void FarMove(State& s, int16_t& source_segment, int16_t& source_offset,
             int16_t& destination_segment, int16_t& destination_offset, int16_t& count,
             int16_t& direction);
void FarMove(State& s, int16_t& source_segment, int16_t& source_offset,
             int16_t& destination_segment, int16_t& destination_offset, int32_t& count,
             int16_t& direction);

// 36h for the drive whose number is the code of the text's first character AND 1Fh ("C"
// and "c" are 3, a code whose low five bits are 0 is the current drive; an empty text
// reads its terminating NUL). The three values as DOS gives them; for a drive that does
// not exist sectors_per_cluster is -1 (FFFFh) and the other two are left alone.
void DiskFreeSpace(State& s, std::string& drive, int16_t& sectors_per_cluster,
                   int16_t& free_clusters, int16_t& bytes_per_sector);

// result -1 when the name opens for reading (the handle is closed at once), else 0: a
// directory, or a file that cannot be opened, counts as absent.
void FileExists(State& s, std::string& name, int16_t& result);

// 19h: the text's first character becomes the current drive's letter, "A" + drive; its
// length is unchanged. An empty text is left alone.
void CurrentDrive(State& s, std::string& text);

}  // namespace mode13
