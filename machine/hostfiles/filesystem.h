// SPDX-License-Identifier: GPL-3.0-or-later
// The host's files as the stand-in DOS reaches them: a few calls in POSIX's terms.
// PosixFileSystem is the host's own file system and what the program runs on; the tests and
// fuzzers have one in memory of their own (tests/support/memory_filesystem.h), so that they
// can run the program many thousand times a second without touching a disk.
//
// Every call returns 0 or the errno of its failure in POSIX's words (ENOENT, ENOTDIR,
// EACCES, EISDIR, EEXIST, ENOSPC, EINTR, ...), whichever implementation answers, so that the
// DOS services and the runtime above them map failures in one way. A file is named by a host
// path, "/" separated: absolute from the root, otherwise from the current directory. An open
// file is a small non-negative number of the implementation's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mode13 {

struct HostStatus {
  // kLink only from a status that does not follow links; kOther: anything else.
  enum class Kind { kRegular, kDirectory, kFifo, kDevice, kSocket, kLink, kOther };
  Kind kind = Kind::kRegular;
  bool writable = false;  // somebody may write it (a write permission bit is set)
  int64_t size = 0;
  uint64_t device = 0, inode = 0;  // the same pair is the same file
  int64_t modified_ns = 0;         // the last change of its bytes, in ns since the epoch
};

enum class HostAccess { kRead, kWrite, kReadWrite };

class FileSystem {
 public:
  // A position argument that means "where the file itself stands" (a FIFO, a device).
  static constexpr int64_t kHere = -1;

  virtual ~FileSystem() = default;

  // Whether its paths are the host's own, so that a signal's handler may remove a file by
  // its path with the plain system call.
  virtual bool OnHost() const { return false; }

  // stat (follow_links) or lstat of a name.
  virtual int Status(const std::string& path, bool follow_links, HostStatus* status) = 0;
  // The names in a directory ("" is the current one), without "." and "..".
  virtual int List(const std::string& dir, std::vector<std::string>* names) = 0;
  // The entry of dir whose name is name when the ASCII letters of both are taken as
  // capitals (the one name DOS sees), the first in byte order when several are: *found, or
  // "" when none is. 0 or the errno of reading dir. Answered from List unless the file
  // system can do better.
  virtual int FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                                    std::string* found);
  // The current directory as an absolute path.
  virtual int CurrentDirectory(std::string* path) = 0;

  // Opens an existing file. Opening never waits for the other end of a FIFO; once open,
  // transfers wait as usual.
  virtual int Open(const std::string& path, HostAccess access, int* file) = 0;
  // Creates a file, or cuts an existing one to length 0, open for reading and writing. A new
  // file is made read-only (no write permission for anybody) when read_only is set.
  virtual int Create(const std::string& path, bool read_only, int* file) = 0;
  // Creates a new file under a fresh name in dir ("" is the current directory), starting
  // with prefix, open for reading and writing; *path is the name it got. No existing file
  // is ever opened or replaced.
  virtual int CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                              std::string* path) = 0;
  virtual int Close(int file) = 0;
  virtual int StatusOf(int file, HostStatus* status) = 0;

  // One host transfer of up to count bytes at position (kHere: at the file's own position,
  // which then moves on). *done is the number moved, fewer than asked when the host moves
  // fewer, 0 at the end of a file. EINTR when a signal interrupted the call before anything
  // moved.
  virtual int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) = 0;
  virtual int Write(int file, const uint8_t* buffer, size_t count, int64_t position,
                    size_t* done) = 0;
  // lseek: whence SEEK_SET or SEEK_CUR; *result the new position.
  virtual int Seek(int file, int64_t offset, int whence, int64_t* result) = 0;
  // Sets the file's length: cuts it, or extends it with zero bytes.
  virtual int Truncate(int file, int64_t length) = 0;
  // Extends the file from its length `from` to `length` with zero bytes, as Truncate does,
  // where the host can with room taken for them at once, so that writing over them later
  // needs no new space and costs the host less. Answered by Truncate unless the file
  // system can do better.
  virtual int Extend(int file, int64_t from, int64_t length);
  // Free and total bytes of the file system that holds path.
  virtual int FreeSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) = 0;

  // Gives the file from the name to: replacing a file of that name (Rename), or never
  // (RenameNoReplace, EEXIST when to exists; atomic: of two runs, exactly one wins).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Removes the name (unlink); a file still open stays readable through its handle.
  virtual int Remove(const std::string& path) = 0;
};

// A file system that passes every call on to the one beneath it: a layer over another
// derives from it and overrides only the calls it changes, so that a call added to
// FileSystem reaches the file system beneath without every layer having to list it.
class PassingOnFileSystem : public FileSystem {
 public:
  explicit PassingOnFileSystem(FileSystem& beneath) : beneath_(beneath) {}

  bool OnHost() const override { return beneath_.OnHost(); }
  int Status(const std::string& path, bool follow_links, HostStatus* status) override {
    return beneath_.Status(path, follow_links, status);
  }
  int List(const std::string& dir, std::vector<std::string>* names) override {
    return beneath_.List(dir, names);
  }
  int FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                            std::string* found) override {
    return beneath_.FindIgnoringAsciiCase(dir, name, found);
  }
  int CurrentDirectory(std::string* path) override { return beneath_.CurrentDirectory(path); }
  int Open(const std::string& path, HostAccess access, int* file) override {
    return beneath_.Open(path, access, file);
  }
  int Create(const std::string& path, bool read_only, int* file) override {
    return beneath_.Create(path, read_only, file);
  }
  int CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                      std::string* path) override {
    return beneath_.CreateTemporary(dir, prefix, file, path);
  }
  int Close(int file) override { return beneath_.Close(file); }
  int StatusOf(int file, HostStatus* status) override { return beneath_.StatusOf(file, status); }
  int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) override {
    return beneath_.Read(file, buffer, count, position, done);
  }
  int Write(int file, const uint8_t* buffer, size_t count, int64_t position,
            size_t* done) override {
    return beneath_.Write(file, buffer, count, position, done);
  }
  int Seek(int file, int64_t offset, int whence, int64_t* result) override {
    return beneath_.Seek(file, offset, whence, result);
  }
  int Truncate(int file, int64_t length) override { return beneath_.Truncate(file, length); }
  int Extend(int file, int64_t from, int64_t length) override {
    return beneath_.Extend(file, from, length);
  }
  int FreeSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) override {
    return beneath_.FreeSpace(path, free_bytes, total_bytes);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return beneath_.Rename(from, to);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    return beneath_.RenameNoReplace(from, to);
  }
  int Remove(const std::string& path) override { return beneath_.Remove(path); }

 private:
  FileSystem& beneath_;
};

// The host's own file system through the POSIX calls.
class PosixFileSystem : public FileSystem {
 public:
  // The one the program runs on.
  static PosixFileSystem& Host();

  bool OnHost() const override { return true; }

  int Status(const std::string& path, bool follow_links, HostStatus* status) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  // From a listing read once per directory and kept true by the kernel's word of every
  // change in it (inotify): a run's many look-ups, and every run of a batch, cost a few
  // hash look-ups however large the directory.
  int FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                            std::string* found) override;
  // Keeps listings from the first look-up on, for a process that makes many look-ups in a
  // few directories (rather than from a few dozen on, as a single run does).
  void KeepListingsAtOnce();
  // Whether look-ups are answered from listings kept true, not by reading the directory.
  bool KeepsListings() const;
  // For a process that changes its current directory no more (chdir): the listing of the
  // current directory ("" or ".") is found without looking at the directory each time.
  void CurrentDirectoryFixed();
  // The current directory's spelling of name as its kept listing held it when the kernel's
  // word was last read (changes since may be missing), without a call to the host; false
  // when no such listing is at hand (CurrentDirectoryFixed and a look-up there first).
  bool FindInListingAsLastRead(std::string_view name, std::string* found) const;
  // Lets go of the listings kept so far, for a process that makes no more look-ups than a
  // few (each then reads its directory). The kernel frees a watch only a grace period
  // (some milliseconds, tens on a busy machine) after it is given up, and the program's end
  // waits for that: given up here, well before the end, the wait is over by then.
  void ReleaseListings();
  int CurrentDirectory(std::string* path) override;
  int Open(const std::string& path, HostAccess access, int* file) override;
  int Create(const std::string& path, bool read_only, int* file) override;
  int CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                      std::string* path) override;
  int Close(int file) override;
  int StatusOf(int file, HostStatus* status) override;
  int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) override;
  int Write(int file, const uint8_t* buffer, size_t count, int64_t position, size_t* done) override;
  int Seek(int file, int64_t offset, int whence, int64_t* result) override;
  int Truncate(int file, int64_t length) override;
  // fallocate, then the length set as Truncate sets it; where the room cannot be taken (a
  // full disk, a file system without fallocate) the file is extended as Truncate does.
  int Extend(int file, int64_t from, int64_t length) override;
  int FreeSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) override;
  int Rename(const std::string& from, const std::string& to) override;
  // renameat2 with RENAME_NOREPLACE; where the file system lacks it, link then unlink.
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;

 private:
  struct KeptListings;
  std::shared_ptr<KeptListings> kept_;
};

}  // namespace mode13
