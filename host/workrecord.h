// SPDX-License-Identifier: GPL-3.0-or-later
// The record of what TEMP.RAW holds: a small text file beside it, TEMPRAW.INF, written when a
// work file is put in place. The work file itself has no header, so only this record can
// tell a later run which GIF it was decoded from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mode13::host {

inline constexpr const char* kWorkFileName = "TEMP.RAW";
inline constexpr const char* kWorkRecordName = "TEMPRAW.INF";

// A file's identity as the record keeps it.
struct FileStamp {
  std::string path;  // as the host resolved it, made absolute
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct WorkRecord {
  std::string gif_name;  // as the PC's screen shows it ("SUNSET.GIF")
  FileStamp gif;
  unsigned width = 0;
  unsigned height = 0;
  FileStamp raw;  // TEMP.RAW as it was when the record was written
};

// The stamp of a host file, or nothing when it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);

// The host paths of TEMP.RAW and of its record in the current directory, found ignoring
// case as DOS finds them.
std::string WorkFilePath();
std::string WorkRecordPath();

// Writes the record for the TEMP.RAW now in place (under a temporary name first, then
// renamed, so that a reader never sees half a record). False, with the reason, on failure.
bool WriteWorkRecord(const std::string& gif_name, const std::string& gif_path, unsigned width,
                     unsigned height, std::string* why_not);

// The record, when there is one and it still belongs to the TEMP.RAW on disk (same size and
// modification time); a work file replaced since has no record.
std::optional<WorkRecord> ReadWorkRecord();

// What the host says at the reuse question: "TEMP.RAW holds SUNSET.GIF, 640 × 480, made
// 2026-12-20 23:10", or what little is known without a record.
std::string DescribeWorkFile();

// After "Y" and an input name: a warning when the named GIF is not the one TEMP.RAW was
// made from (empty when it is, or when nothing is known).
std::string ReuseWarning(const std::string& gif_name, const std::string& gif_path);

// 64,007 with thousands separated by commas, the same in every locale.
std::string Grouped(uint64_t number);

}  // namespace mode13::host
