// SPDX-License-Identifier: GPL-3.0-or-later
// The record of what TEMP.RAW holds: a small text file beside it, TEMPRAW.INF. The work file
// itself has no header, so only this record can tell a later run which GIF it was decoded
// from.
//
// The directory is shared with other runs and other programs, so the record is handled as
// a stranger's file would be: written under a fresh name of its own (never through a link
// or over a file another run is writing) and renamed into place whole; read only when it is
// a plain file, without waiting on a FIFO and no more than a few KiB of it. It names the
// work file by its identity (device, inode, size, modification time), so a TEMP.RAW another
// run put there since is never taken for the recorded one. Everything goes through the
// machine's DOS and its file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mode13 {
class Dos;
struct HostStatus;
}  // namespace mode13

namespace mode13::host {

inline constexpr const char* kWorkFileName = "TEMP.RAW";
inline constexpr const char* kWorkRecordName = "TEMPRAW.INF";
// No record is longer than this; a longer file under the name is none.
inline constexpr size_t kMostRecordBytes = 4096;

// A file's identity as the record keeps it.
struct FileStamp {
  std::string path;  // as the host resolved it, made absolute
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
};

struct WorkRecord {
  std::string gif_name;  // as the PC's screen shows it ("SUNSET.GIF")
  FileStamp gif;
  unsigned width = 0;
  unsigned height = 0;
  FileStamp raw;  // TEMP.RAW as it was when the record was written
};

// The stamp of a file as a status gives it, under a path (made absolute here).
FileStamp StampFrom(const HostStatus& status, const std::string& path);
// The stamp of the file a DOS name resolves to, or nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(Dos& dos, std::string_view dos_name);

// The record's text, and the record a text holds (nothing when it is not one).
std::string FormatWorkRecord(const WorkRecord& record);
std::optional<WorkRecord> ParseWorkRecord(std::string_view text);

// Writes the record aside and renames it over TEMPRAW.INF. False, with the reason, when it
// cannot be made (the disk full, the directory not writable); nothing is left behind then.
bool WriteWorkRecord(Dos& dos, const WorkRecord& record, std::string* why_not);

// The record, when there is one and it still belongs to the TEMP.RAW in the directory.
std::optional<WorkRecord> ReadWorkRecord(Dos& dos);

// What the host says at the reuse question: "TEMP.RAW holds SUNSET.GIF, 640 × 480, made
// 2026-12-20 23:10", or what little is known without a record.
std::string DescribeWorkFile(Dos& dos);

// After "Y" and an input name: a warning when the named GIF is not the one TEMP.RAW was
// made from (empty when it is, or when nothing is known).
std::string ReuseWarning(Dos& dos, const std::string& gif_name, std::string_view gif_dos_name);

// 64,007 with thousands separated by commas, the same in every locale.
std::string Grouped(uint64_t number);

}  // namespace mode13::host
