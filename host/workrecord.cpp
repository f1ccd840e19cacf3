// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/workrecord.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

#include "machine/dos/dos.h"
#include "machine/hostfiles/filesystem.h"
#include "rules/signals.h"

namespace mode13::host {

namespace {

const char kHeading[] = "# mode13: what TEMP.RAW holds";

std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The host path of a DOS name in the current directory, found ignoring case; the name as it
// stands when there is no such file yet.
std::string PathOf(Dos& dos, std::string_view dos_name) {
  uint16_t error = 0;
  std::string path = dos.Resolve(dos_name, &error);
  return error == 0 ? path : std::string();
}

// Up to limit bytes of a plain file; nothing when the name is no plain file, cannot be
// read, or holds more than limit bytes.
std::optional<std::string> ReadSmallFile(FileSystem& fs, const std::string& path, size_t limit) {
  HostStatus st;
  // Looked at before it is opened: opening a device may itself do something.
  if (fs.Status(path, true, &st) != 0 || st.kind != HostStatus::Kind::kRegular) {
    return std::nullopt;
  }
  int file = -1;
  if (fs.Open(path, HostAccess::kRead, &file) != 0) return std::nullopt;
  std::optional<std::string> bytes;
  // The name may have been given to something else between the look and the open.
  if (fs.StatusOf(file, &st) == 0 && st.kind == HostStatus::Kind::kRegular && st.size >= 0 &&
      static_cast<uint64_t>(st.size) <= limit) {
    std::string buffer(limit + 1, '\0');
    size_t got = 0;
    int error = 0;
    while (got < buffer.size()) {
      size_t done = 0;
      error = fs.Read(file, reinterpret_cast<uint8_t*>(buffer.data() + got), buffer.size() - got,
                      static_cast<int64_t>(got), &done);
      if (error == EINTR) continue;
      if (error != 0 || done == 0) break;
      got += done;
    }
    if (error == 0 && got <= limit) bytes = buffer.substr(0, got);
  }
  fs.Close(file);
  return bytes;
}

}  // namespace

std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

FileStamp StampFrom(const HostStatus& status, const std::string& path) {
  FileStamp stamp;
  stamp.path = Absolute(path);
  stamp.size = static_cast<uint64_t>(status.size);
  stamp.mtime_ns = status.modified_ns;
  stamp.device = status.device;
  stamp.inode = status.inode;
  return stamp;
}

std::optional<FileStamp> StampOf(Dos& dos, std::string_view dos_name) {
  const std::string path = PathOf(dos, dos_name);
  HostStatus st;
  if (path.empty() || dos.file_system().Status(path, true, &st) != 0) return std::nullopt;
  return StampFrom(st, path);
}

std::string FormatWorkRecord(const WorkRecord& record) {
  // Made as a string, not through a stream: a stream's first use sets up the C++ runtime's
  // locales, which costs a run's start more than the record itself.
  std::string text;
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key).append(" ").append(value).append("\n");
  };
  text.append(kHeading).append("\n");
  line("gif", record.gif_name);
  line("gif-path", record.gif.path);
  line("gif-size", std::to_string(record.gif.size));
  line("gif-mtime", std::to_string(record.gif.mtime_ns));
  line("gif-device", std::to_string(record.gif.device));
  line("gif-inode", std::to_string(record.gif.inode));
  line("width", std::to_string(record.width));
  line("height", std::to_string(record.height));
  line("raw-size", std::to_string(record.raw.size));
  line("raw-mtime", std::to_string(record.raw.mtime_ns));
  line("raw-device", std::to_string(record.raw.device));
  line("raw-inode", std::to_string(record.raw.inode));
  return text;
}

std::optional<WorkRecord> ParseWorkRecord(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (first) {
      if (line != kHeading) return std::nullopt;
      first = false;
      continue;
    }
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      fields[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
    }
  }
  if (first) return std::nullopt;
  // Digits only, and a value that fits what it is read into.
  const auto number = [&](const char* key, auto* out) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty() || it->second.size() > 19) return false;
    unsigned long long value = 0;
    for (char c : it->second) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    using T = std::remove_pointer_t<decltype(out)>;
    if (value > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    *out = static_cast<T>(value);
    return true;
  };
  WorkRecord record;
  record.gif_name = fields["gif"];
  record.gif.path = fields["gif-path"];
  if (record.gif_name.empty() || !number("gif-size", &record.gif.size) ||
      !number("gif-mtime", &record.gif.mtime_ns) || !number("gif-device", &record.gif.device) ||
      !number("gif-inode", &record.gif.inode) || !number("width", &record.width) ||
      !number("height", &record.height) || !number("raw-size", &record.raw.size) ||
      !number("raw-mtime", &record.raw.mtime_ns) || !number("raw-device", &record.raw.device) ||
      !number("raw-inode", &record.raw.inode)) {
    return std::nullopt;
  }
  return record;
}

bool WriteWorkRecord(Dos& dos, const WorkRecord& record, std::string* why_not) {
  FileSystem& fs = dos.file_system();
  std::string target = PathOf(dos, kWorkRecordName);
  // A new record is written in the lower case the work file itself is created in.
  HostStatus there;
  if (target.empty() || fs.Status(target, false, &there) != 0) target = "tempraw.inf";
  const std::string text = FormatWorkRecord(record);
  // No signal that ends the program comes between the making of a file and its taking its
  // name: the record is there whole, or its temporary file is gone.
  rules::StopSignalsHeld held;
  int file = -1;
  std::string aside;
  if (int e = fs.CreateTemporary("", ".tempraw.inf.", &file, &aside); e != 0) {
    *why_not = std::strerror(e);
    return false;
  }
  size_t written = 0;
  int error = 0;
  while (written < text.size() && error == 0) {
    size_t done = 0;
    error = fs.Write(file, reinterpret_cast<const uint8_t*>(text.data() + written),
                     text.size() - written, static_cast<int64_t>(written), &done);
    if (error == EINTR) {
      error = 0;
    } else if (error == 0 && done == 0) {
      error = ENOSPC;
    }
    written += done;
  }
  if (int e = fs.Close(file); error == 0) error = e;
  // Renaming never follows a link planted under the name: the link itself is replaced.
  if (error == 0) error = fs.Rename(aside, target);
  if (error != 0) {
    fs.Remove(aside);
    *why_not = std::strerror(error);
    return false;
  }
  return true;
}

std::optional<WorkRecord> ReadWorkRecord(Dos& dos) {
  const std::string path = PathOf(dos, kWorkRecordName);
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> text = ReadSmallFile(dos.file_system(), path, kMostRecordBytes);
  if (!text) return std::nullopt;
  std::optional<WorkRecord> record = ParseWorkRecord(*text);
  if (!record) return std::nullopt;
  // Only while TEMP.RAW is still the very file the record was written for.
  const std::optional<FileStamp> raw = StampOf(dos, kWorkFileName);
  if (!raw || raw->size != record->raw.size || raw->mtime_ns != record->raw.mtime_ns ||
      raw->device != record->raw.device || raw->inode != record->raw.inode) {
    return std::nullopt;
  }
  record->raw.path = raw->path;
  return record;
}

std::string DescribeWorkFile(Dos& dos) {
  const std::optional<WorkRecord> record = ReadWorkRecord(dos);
  if (!record) {
    const std::optional<FileStamp> raw = StampOf(dos, kWorkFileName);
    const std::string size = raw ? " (" + Grouped(raw->size) + " bytes)" : "";
    return "TEMP.RAW" + size +
           " has no record of the GIF it was made from: answer N unless you know it is this one";
  }
  const std::time_t made = static_cast<std::time_t>(record->raw.mtime_ns / 1000000000);
  char when[32] = "";
  std::tm local{};
  if (localtime_r(&made, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  return "TEMP.RAW holds " + record->gif_name + ", " + std::to_string(record->width) + " × " +
         std::to_string(record->height) + ", made " + when;
}

std::string ReuseWarning(Dos& dos, const std::string& gif_name, std::string_view gif_dos_name) {
  const std::optional<WorkRecord> record = ReadWorkRecord(dos);
  const std::optional<FileStamp> gif = StampOf(dos, gif_dos_name);
  if (!record || !gif) return {};
  if (record->gif == *gif) return {};
  const bool same_file = record->gif.path == gif->path;
  return "warning: TEMP.RAW was made from " + record->gif_name + " (" +
         std::to_string(record->width) + " × " + std::to_string(record->height) + ")" +
         (same_file ? ", which has changed since" : ", not from " + gif_name) +
         "; the picture will be wrong: run again and answer N to decode " + gif_name;
}

}  // namespace mode13::host
