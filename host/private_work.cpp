// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/private_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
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

bool ListedNames::Missing(const std::string& path) {
  if (path.empty() || path.find('/') != std::string::npos || path == "." || path == "..") {
    return false;
  }
  if (!files_.KeepsListings()) return false;
  // The spellings of one DOS name are listed in byte order: a name before the first of them
  // is none of them.
  std::string found;
  const auto listed = [&] { return !found.empty() && !(path < found); };
  // A name the listing held at its last reading is looked up as ever, which answers for it
  // as it is now: reading the kernel's word first would only cost a call.
  if (files_.FindInListingAsLastRead(path, &found) && listed()) return false;
  if (files_.FindIgnoringAsciiCase("", path, &found) != 0) return false;
  return !listed();
}

int ListedNames::Status(const std::string& path, bool follow_links, HostStatus* status) {
  if (Missing(path)) return ENOENT;
  return files_.Status(path, follow_links, status);
}

int ListedNames::Open(const std::string& path, HostAccess access, int* file) {
  if (Missing(path)) return ENOENT;
  return files_.Open(path, access, file);
}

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

PrivateWorkFiles::~PrivateWorkFiles() {
  for (const Unnamed& unnamed : unnamed_) {
    if (unnamed.closed) close(unnamed.file);
  }
}

bool PrivateWorkFiles::CreateUnnamed(int* file, std::string* path) {
#if defined(__linux__) && defined(O_TMPFILE)
  const int made = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (made < 0) {
    // A file system without unnamed files says so for every one; anything else (a full
    // disk, too many files open) is met again by the named file's create.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
      unnamed_refused_ = true;
    }
    return false;
  }
  std::string by_handle = "/proc/self/fd/" + std::to_string(made);
  if (!unnamed_checked_) {
    // The link is made through the handle's path under /proc: it must lead to this file.
    struct stat through_proc {};
    struct stat through_handle {};
    if (stat(by_handle.c_str(), &through_proc) != 0 || fstat(made, &through_handle) != 0 ||
        through_proc.st_dev != through_handle.st_dev ||
        through_proc.st_ino != through_handle.st_ino) {
      close(made);
      unnamed_refused_ = true;
      return false;
    }
    unnamed_checked_ = true;
  }
  unnamed_.push_back({made, by_handle, false});
  *file = made;
  *path = std::move(by_handle);
  return true;
#else
  (void)file;
  (void)path;
  unnamed_refused_ = true;
  return false;
#endif
}

PrivateWorkFiles::Unnamed* PrivateWorkFiles::UnnamedAt(const std::string& path) {
  for (Unnamed& unnamed : unnamed_) {
    if (unnamed.path == path) return &unnamed;
  }
  return nullptr;
}

PrivateWorkFiles::Unnamed* PrivateWorkFiles::UnnamedOpen(int file) {
  for (Unnamed& unnamed : unnamed_) {
    if (unnamed.file == file && !unnamed.closed) return &unnamed;
  }
  return nullptr;
}

void PrivateWorkFiles::Forget(Unnamed* unnamed) {
  // Closed by its user already, the handle kept for the link is closed now; still open,
  // its user's close closes it.
  if (unnamed->closed) close(unnamed->file);
  unnamed_.erase(unnamed_.begin() + (unnamed - unnamed_.data()));
}

void PrivateWorkFiles::Overwritten::Cover(int64_t from, int64_t to) {
  to = std::min(to, earlier);
  if (from >= to) return;
  // The first range that ends at from or later, and the ones after it that start by to,
  // become one.
  auto first = std::lower_bound(written.begin(), written.end(), from,
                                [](const auto& range, int64_t at) { return range.second < at; });
  auto last = first;
  while (last != written.end() && last->first <= to) {
    from = std::min(from, last->first);
    to = std::max(to, last->second);
    ++last;
  }
  first = written.erase(first, last);
  written.insert(first, {from, to});
}

bool PrivateWorkFiles::Overwritten::Covered(int64_t from, int64_t to) const {
  to = std::min(to, earlier);
  if (from >= to) return true;
  auto after = std::upper_bound(written.begin(), written.end(), from,
                                [](int64_t at, const auto& range) { return at < range.first; });
  return after != written.begin() && std::prev(after)->second >= to;
}

PrivateWorkFiles::Overwritten* PrivateWorkFiles::OverwrittenOpen(int file) {
  for (Overwritten& o : overwritten_) {
    if (o.file == file) return &o;
  }
  return nullptr;
}

int PrivateWorkFiles::Settle(Overwritten* o) {
  static const std::vector<uint8_t> zeros(65536, 0);
  int e = 0;
  const auto zero = [&](int64_t from, int64_t to) {
    while (e == 0 && from < to) {
      size_t done = 0;
      e = files_.Write(o->file, zeros.data(),
                       static_cast<size_t>(std::min<int64_t>(to - from, int64_t{65536})), from,
                       &done);
      if (e == 0 && done == 0) e = EIO;
      from += static_cast<int64_t>(done);
    }
  };
  const int64_t end = std::min(o->length, o->earlier);
  int64_t at = 0;
  for (const auto& [from, to] : o->written) {
    if (from >= end) break;
    zero(at, from);
    at = to;
  }
  zero(at, end);
  if (e == 0 && o->host_length > o->length) e = files_.Truncate(o->file, o->length);
  if (e == 0 && o->position != 0) {
    int64_t result = 0;
    e = files_.Seek(o->file, o->position, SEEK_SET, &result);
  }
  overwritten_.erase(overwritten_.begin() + (o - overwritten_.data()));
  return e;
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
  if (!IsWorkPrefix(prefix)) {
    // Better still, the file is made without a name in the directory itself and linked
    // into place: one change of the directory for each file placed, where a rename from
    // another directory is two and waits on the file system's one lock for such renames.
    // A link never replaces a file, as the placing of a pair must not; and a file never
    // linked is gone with its handle, however the program ends.
    if (files_.OnHost() && !unnamed_refused_ && CreateUnnamed(file, path)) return 0;
    return files_.CreateTemporary(private_dir_, prefix, file, path);
  }
  // The file an earlier work file was written in is written again: a file made new for
  // every conversion and one removed for every conversion would each cost the file system
  // an inode, and one without a journal (ext4's) looks past every inode removed in the last
  // minute before it hands out a new one. It is not emptied either: the blocks an emptied
  // file gives back are each discarded on the device before the call returns, where the
  // file system is mounted so. Its user sees it empty, as a new file; its bytes are written
  // over, and what no write reached is zeroed or cut at the latest when it is closed or
  // takes its name (see Overwritten).
  const std::string spare = Spare(prefix, ".earlier"), reused = Spare(prefix, ".reused");
  HostStatus st;
  if (files_.Status(spare, false, &st) == 0 && st.kind == HostStatus::Kind::kRegular &&
      files_.Rename(spare, reused) == 0) {
    if (files_.Open(reused, HostAccess::kReadWrite, file) == 0) {
      if (files_.StatusOf(*file, &st) == 0 && st.kind == HostStatus::Kind::kRegular) {
        overwritten_.emplace_back(*file, reused, st.size);
        *path = reused;
        return 0;
      }
      files_.Close(*file);
    }
    files_.Remove(reused);
  }
  return files_.CreateTemporary(private_dir_, prefix, file, path);
}

int PrivateWorkFiles::Close(int file) {
  if (Overwritten* o = OverwrittenOpen(file)) {
    const int e = Settle(o);
    const int closed = files_.Close(file);
    return e != 0 ? e : closed;
  }
  if (Unnamed* unnamed = UnnamedOpen(file)) {
    unnamed->closed = true;  // kept open for its link
    return 0;
  }
  return files_.Close(file);
}

int PrivateWorkFiles::StatusOf(int file, HostStatus* status) {
  const int e = files_.StatusOf(file, status);
  if (const Overwritten* o = OverwrittenOpen(file); o != nullptr && e == 0)
    status->size = o->length;
  return e;
}

int PrivateWorkFiles::Read(int file, uint8_t* buffer, size_t count, int64_t position,
                           size_t* done) {
  if (Overwritten* o = OverwrittenOpen(file)) {
    const int64_t at = position == kHere ? o->position : position;
    const int64_t left = std::max<int64_t>(o->length - at, 0);
    const size_t wanted = static_cast<uint64_t>(left) < count ? static_cast<size_t>(left) : count;
    if (o->Covered(at, at + static_cast<int64_t>(wanted))) {
      *done = 0;
      if (wanted == 0) return 0;
      const int e = files_.Read(file, buffer, wanted, at, done);
      if (position == kHere) o->position = at + static_cast<int64_t>(*done);
      return e;
    }
    // Bytes of the earlier file would be read: the file is made what its user sees first.
    if (const int e = Settle(o); e != 0) return e;
  }
  return files_.Read(file, buffer, count, position, done);
}

int PrivateWorkFiles::Write(int file, const uint8_t* buffer, size_t count, int64_t position,
                            size_t* done) {
  Overwritten* o = OverwrittenOpen(file);
  if (o == nullptr) return files_.Write(file, buffer, count, position, done);
  const int64_t at = position == kHere ? o->position : position;
  const int e = files_.Write(file, buffer, count, at, done);
  const int64_t end = at + static_cast<int64_t>(*done);
  if (*done > 0) {
    o->Cover(at, end);
    o->length = std::max(o->length, end);
    o->host_length = std::max(o->host_length, end);
  }
  if (position == kHere) o->position = end;
  return e;
}

int PrivateWorkFiles::Seek(int file, int64_t offset, int whence, int64_t* result) {
  if (Overwritten* o = OverwrittenOpen(file)) {
    if (whence == SEEK_SET || whence == SEEK_CUR) {
      const int64_t to = whence == SEEK_SET ? offset : o->position + offset;
      if (to < 0) return EINVAL;
      o->position = to;
      *result = to;
      return 0;
    }
    if (const int e = Settle(o); e != 0) return e;
  }
  return files_.Seek(file, offset, whence, result);
}

int PrivateWorkFiles::Truncate(int file, int64_t length) {
  if (Overwritten* o = OverwrittenOpen(file)) {
    if (length >= o->length) {
      // Longer: what lies between is zeroed when it is settled, or is new and zero.
      if (length > o->host_length) {
        if (const int e = files_.Truncate(file, length); e != 0) return e;
        o->host_length = length;
      }
      o->length = length;
      return 0;
    }
    // Shorter: bytes it wrote become nothing, and zeros if it is lengthened again.
    if (const int e = Settle(o); e != 0) return e;
  }
  return files_.Truncate(file, length);
}

int PrivateWorkFiles::Extend(int file, int64_t from, int64_t length) {
  if (Overwritten* o = OverwrittenOpen(file)) {
    if (length >= o->length) {
      // The earlier file's blocks already hold the room of its length.
      if (length > o->host_length) {
        if (const int e = files_.Extend(file, o->host_length, length); e != 0) return e;
        o->host_length = length;
      }
      o->length = length;
      return 0;
    }
    if (const int e = Settle(o); e != 0) return e;
  }
  return files_.Extend(file, from, length);
}

int PrivateWorkFiles::FreeSpace(const std::string& path, uint64_t* free_bytes,
                                uint64_t* total_bytes) {
  return files_.FreeSpace(Mapped(path), free_bytes, total_bytes);
}

int PrivateWorkFiles::LinkUnnamed(Unnamed* unnamed, const std::string& to) {
  if (linkat(AT_FDCWD, unnamed->path.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return errno != 0 ? errno : EIO;
  }
  Forget(unnamed);
  return 0;
}

int PrivateWorkFiles::SettleBeforeNaming(const std::string& path) {
  for (Overwritten& o : overwritten_) {
    if (o.path == path) return Settle(&o);
  }
  return 0;
}

int PrivateWorkFiles::Rename(const std::string& from, const std::string& to) {
  // A file takes its name only as its user sees it.
  if (const int e = SettleBeforeNaming(from); e != 0) return e;
  if (Unnamed* unnamed = UnnamedAt(from)) {
    // A link cannot replace a file: the file is given a name of the private directory's
    // first, and renamed from there as any other.
    for (unsigned n = 0;; ++n) {
      const std::string named = private_dir_ + "/.linked." + std::to_string(n);
      const int e = LinkUnnamed(unnamed, named);
      if (e == 0) return Rename(named, to);
      if (e != EEXIST || n == 1000) return e;
    }
  }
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
  if (const int e = SettleBeforeNaming(from); e != 0) return e;
  if (Unnamed* unnamed = UnnamedAt(from)) return LinkUnnamed(unnamed, Mapped(to));
  return files_.RenameNoReplace(Mapped(from), Mapped(to));
}

int PrivateWorkFiles::Remove(const std::string& path) {
  for (Overwritten& o : overwritten_) {
    if (o.path != path) continue;
    // Nothing of it is to be kept: its bytes need not be settled.
    overwritten_.erase(overwritten_.begin() + (&o - overwritten_.data()));
    break;
  }
  if (Unnamed* unnamed = UnnamedAt(path)) {
    Forget(unnamed);  // nothing of it is left once its handle is closed
    return 0;
  }
  return files_.Remove(Mapped(path));
}

}  // namespace mode13::host
