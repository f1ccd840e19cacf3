// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/workrecord.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "machine/dos/dos.h"

namespace mode13::host {

namespace {

std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

std::string Resolved(const char* dos_name) {
  Dos dos;
  uint16_t error = 0;
  std::string path = dos.Resolve(dos_name, &error);
  return error == 0 ? path : std::string(dos_name);
}

const char kHeading[] = "# mode13: what TEMP.RAW holds";

}  // namespace

std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.path = Absolute(path);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

std::string WorkFilePath() {
  return Resolved(kWorkFileName);
}

std::string WorkRecordPath() {
  std::string path = Resolved(kWorkRecordName);
  // A new record is written in the lower case the work file itself is created in.
  if (path == kWorkRecordName && !StampOf(path)) return "tempraw.inf";
  return path;
}

bool WriteWorkRecord(const std::string& gif_name, const std::string& gif_path, unsigned width,
                     unsigned height, std::string* why_not) {
  const std::optional<FileStamp> raw = StampOf(WorkFilePath());
  const std::optional<FileStamp> gif = StampOf(gif_path);
  if (!raw || !gif) {
    *why_not = "the work file or its GIF cannot be looked at";
    return false;
  }
  std::ostringstream text;
  text << kHeading << "\n"
       << "gif " << gif_name << "\n"
       << "gif-path " << gif->path << "\n"
       << "gif-size " << gif->size << "\n"
       << "gif-mtime " << gif->mtime_ns << "\n"
       << "width " << width << "\n"
       << "height " << height << "\n"
       << "raw-size " << raw->size << "\n"
       << "raw-mtime " << raw->mtime_ns << "\n";
  const std::string path = WorkRecordPath();
  const std::string aside = path + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.flush();
    if (!out) {
      *why_not = std::strerror(errno);
      unlink(aside.c_str());
      return false;
    }
  }
  if (rename(aside.c_str(), path.c_str()) != 0) {
    *why_not = std::strerror(errno);
    unlink(aside.c_str());
    return false;
  }
  return true;
}

std::optional<WorkRecord> ReadWorkRecord() {
  std::ifstream in(WorkRecordPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != kHeading) return std::nullopt;
  std::map<std::string, std::string> fields;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  const auto number = [&](const char* key, auto* out) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(it->second.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) return false;
    *out = static_cast<std::remove_pointer_t<decltype(out)>>(value);
    return true;
  };
  WorkRecord record;
  record.gif_name = fields["gif"];
  record.gif.path = fields["gif-path"];
  if (record.gif_name.empty() || !number("gif-size", &record.gif.size) ||
      !number("gif-mtime", &record.gif.mtime_ns) || !number("width", &record.width) ||
      !number("height", &record.height) || !number("raw-size", &record.raw.size) ||
      !number("raw-mtime", &record.raw.mtime_ns)) {
    return std::nullopt;
  }
  const std::optional<FileStamp> raw = StampOf(WorkFilePath());
  if (!raw || raw->size != record.raw.size || raw->mtime_ns != record.raw.mtime_ns) {
    return std::nullopt;
  }
  record.raw.path = raw->path;
  return record;
}

std::string DescribeWorkFile() {
  const std::optional<WorkRecord> record = ReadWorkRecord();
  if (!record) {
    const std::optional<FileStamp> raw = StampOf(WorkFilePath());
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

std::string ReuseWarning(const std::string& gif_name, const std::string& gif_path) {
  const std::optional<WorkRecord> record = ReadWorkRecord();
  const std::optional<FileStamp> gif = StampOf(gif_path);
  if (!record || !gif) return {};
  if (record->gif == *gif) return {};
  const bool same_file = record->gif.path == gif->path;
  return "warning: TEMP.RAW was made from " + record->gif_name + " (" +
         std::to_string(record->width) + " × " + std::to_string(record->height) + ")" +
         (same_file ? ", which has changed since" : ", not from " + gif_name) +
         "; the picture will be wrong: run again and answer N to decode " + gif_name;
}

}  // namespace mode13::host
