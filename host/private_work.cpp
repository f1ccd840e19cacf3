// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/private_work.h"

#include <utility>

#include "machine/hostfiles/folded_names.h"

namespace mode13::host {

namespace {

constexpr std::string_view kRaw = "TEMP.RAW";
constexpr std::string_view kRecord = "TEMPRAW.INF";

// The temporary file a work file is written in before it takes its name is made beside it,
// under a prefix of its name between dots (".temp.raw.", ".tempraw.inf.").
bool IsWorkPrefix(std::string_view prefix) {
  return prefix.size() > 2 && prefix.front() == '.' && prefix.back() == '.' &&
         PrivateWorkFiles::IsWorkName(prefix.substr(1, prefix.size() - 2));
}

}  // namespace

bool PrivateWorkFiles::IsWorkName(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return false;
  const std::string folded = FoldedName(path);
  return folded == kRaw || folded == kRecord;
}

PrivateWorkFiles::PrivateWorkFiles(FileSystem& files, std::string private_dir)
    : files_(files), private_dir_(std::move(private_dir)) {
  // Read once: the conversions of one batch leave the directory's own work files alone.
  files_.FindIgnoringAsciiCase("", kRaw, &raw_spelling_);
  files_.FindIgnoringAsciiCase("", kRecord, &record_spelling_);
}

std::string PrivateWorkFiles::Mapped(const std::string& path) const {
  return IsWorkName(path) ? private_dir_ + "/" + path : path;
}

std::string PrivateWorkFiles::Spare(std::string_view prefix, std::string_view kind) const {
  // Names of the worker's own directory, which no other program writes in.
  return private_dir_ + "/" + std::string(kind) + FoldedName(prefix);
}

std::string PrivateWorkFiles::PrivateName(std::string_view dos_name) {
  std::string found;
  if (files_.FindIgnoringAsciiCase(private_dir_, dos_name, &found) != 0) return {};
  return found;
}

std::optional<FileIdentity> PrivateWorkFiles::WorkFile() {
  const std::string name = PrivateName(kRaw);
  HostStatus st;
  if (name.empty() || files_.Status(private_dir_ + "/" + name, false, &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{st.device, st.inode, st.modified_ns};
}

int PrivateWorkFiles::Status(const std::string& path, bool follow_links, HostStatus* status) {
  return files_.Status(Mapped(path), follow_links, status);
}

int PrivateWorkFiles::List(const std::string& dir, std::vector<std::string>* names) {
  return files_.List(dir, names);
}

int PrivateWorkFiles::FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                                            std::string* found) {
  if (!dir.empty() || !IsWorkName(name)) return files_.FindIgnoringAsciiCase(dir, name, found);
  if (const int e = files_.FindIgnoringAsciiCase(private_dir_, name, found); e != 0) return e;
  // None yet: the one to be made takes the directory's spelling.
  if (found->empty()) *found = FoldedName(name) == kRaw ? raw_spelling_ : record_spelling_;
  return 0;
}

int PrivateWorkFiles::CurrentDirectory(std::string* path) {
  return files_.CurrentDirectory(path);
}

int PrivateWorkFiles::Open(const std::string& path, HostAccess access, int* file) {
  return files_.Open(Mapped(path), access, file);
}

int PrivateWorkFiles::Create(const std::string& path, bool read_only, int* file) {
  return files_.Create(Mapped(path), read_only, file);
}

int PrivateWorkFiles::CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                                      std::string* path) {
  if (!dir.empty()) return files_.CreateTemporary(dir, prefix, file, path);
  // Every file made aside for a name of the directory (a pair's too) is made in the private
  // directory and renamed into its place from there: the directory everybody converts into
  // is then changed only by the renames, and the file system finds each new file's inode
  // with only the private directory locked.
  if (!IsWorkPrefix(prefix)) return files_.CreateTemporary(private_dir_, prefix, file, path);
  // The file an earlier work file was written in is written again, emptied: a file made new
  // for every conversion and one removed for every conversion would each cost the file
  // system an inode, and one without a journal (ext4's) looks past every inode removed in
  // the last minute before it hands out a new one.
  const std::string spare = Spare(prefix, ".earlier"), reused = Spare(prefix, ".reused");
  HostStatus st;
  if (files_.Status(spare, false, &st) == 0 && st.kind == HostStatus::Kind::kRegular &&
      files_.Rename(spare, reused) == 0) {
    // Emptied through a handle of its own, closed at once: ext4 writes out at its close a
    // file that was emptied through that handle, and nothing of it is to be written yet.
    int emptied = -1;
    if (files_.Create(reused, false, &emptied) == 0) {
      files_.Close(emptied);
      if (files_.Open(reused, HostAccess::kReadWrite, file) == 0) {
        *path = reused;
        return 0;
      }
    }
    files_.Remove(reused);
  }
  return files_.CreateTemporary(private_dir_, prefix, file, path);
}

int PrivateWorkFiles::Close(int file) {
  return files_.Close(file);
}

int PrivateWorkFiles::StatusOf(int file, HostStatus* status) {
  return files_.StatusOf(file, status);
}

int PrivateWorkFiles::Read(int file, uint8_t* buffer, size_t count, int64_t position,
                           size_t* done) {
  return files_.Read(file, buffer, count, position, done);
}

int PrivateWorkFiles::Write(int file, const uint8_t* buffer, size_t count, int64_t position,
                            size_t* done) {
  return files_.Write(file, buffer, count, position, done);
}

int PrivateWorkFiles::Seek(int file, int64_t offset, int whence, int64_t* result) {
  return files_.Seek(file, offset, whence, result);
}

int PrivateWorkFiles::Truncate(int file, int64_t length) {
  return files_.Truncate(file, length);
}

int PrivateWorkFiles::Extend(int file, int64_t from, int64_t length) {
  return files_.Extend(file, from, length);
}

int PrivateWorkFiles::FreeSpace(const std::string& path, uint64_t* free_bytes,
                                uint64_t* total_bytes) {
  return files_.FreeSpace(Mapped(path), free_bytes, total_bytes);
}

int PrivateWorkFiles::Rename(const std::string& from, const std::string& to) {
  if (!IsWorkName(to)) return files_.Rename(Mapped(from), to);
  // Nobody else looks into the private directory, so the earlier work file need not be
  // replaced in one step: it is moved out of the way, kept to be written again by the next
  // conversion. Replaced, it would be removed, and a file system that writes a replaced
  // file's successor out at once (ext4) would write every work file of the batch to disk.
  const std::string target = Mapped(to);
  const std::string spare = Spare("." + to + ".", ".earlier");
  HostStatus st;
  if (files_.Status(spare, false, &st) == 0) files_.Remove(spare);
  const bool there = files_.Status(target, false, &st) == 0 && files_.Rename(target, spare) == 0;
  if (const int e = files_.Rename(Mapped(from), target); e != 0) {
    if (there) files_.Rename(spare, target);
    return e;
  }
  return 0;
}

int PrivateWorkFiles::RenameNoReplace(const std::string& from, const std::string& to) {
  return files_.RenameNoReplace(Mapped(from), Mapped(to));
}

int PrivateWorkFiles::Remove(const std::string& path) {
  return files_.Remove(Mapped(path));
}

}  // namespace mode13::host
