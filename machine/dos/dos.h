// SPDX-License-Identifier: GPL-3.0-or-later
// DOS (INT 21h) file and disk services over the host's files (machine/hostfiles/filesystem.h):
// the host's own through POSIX unless the machine is built on another file system.
//
// Handles are small numbers as DOS gives them (5 and up; 0..4 are the standard devices,
// which this machine does not offer as files), mapped onto the host's open files. File
// names are DOS names, resolved on the host's files as names.h describes.
//
// DOS's read-only attribute is a file that nobody may write (no write permission bit):
// opening it for writing or creating over it is access denied for every user, as on DOS.
//
// Failures are DOS error codes (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 12 invalid access code, 15 invalid drive, 25 seek
// error, 31 general failure, 39 disk full); the host errno that caused the last failure is
// kept for the numbered-file layer, which maps it onto run-time errors of its own.
//
// A transfer that a signal interrupts is made again, after asking `interrupted` whether the
// program is to stop; a stop requested by the user or the system ends the program there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos/dos_error.h"
#include "machine/dos/read_ahead.h"
#include "machine/dos/write_gathering.h"
#include "machine/hostfiles/aside.h"
#include "machine/hostfiles/filesystem.h"

namespace mode13 {

// Which host call a test wants to fail.
enum class DosCall { kCreate, kOpen, kRead, kWrite, kSeek, kClose, kFreeSpace };

class Dos final : public DosNames, private RunWriter, private BlockReader {
 public:
  static constexpr int kMaxHandles = 20;
  static constexpr int kFirstFileHandle = 5;

  // On the host's own files, or on another file system that outlives the Dos.
  explicit Dos(FileSystem& files = PosixFileSystem::Host()) : fs_(files) {}
  ~Dos();  // closes every handle still open, as DOS does when a program ends
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // 3Ch: create, or truncate an existing file (also one whose name differs only in case).
  // Attribute bit 0 makes a new file read-only; a directory or volume-label attribute is
  // access denied. 0 and *error set on failure.
  uint16_t Create(std::string_view name, uint16_t attribute, uint16_t* error);
  // 3Dh: open; mode = sharing × 16 + access (0 read, 1 write, 2 read/write, 3 is error 12).
  // Sharing is accepted and ignored. A directory cannot be opened (error 5).
  uint16_t Open(std::string_view name, uint8_t mode, uint16_t* error);
  // 3Eh: close; returns the error (0 = done).
  uint16_t Close(uint16_t handle);
  // 3Fh / 40h: the number of bytes moved; *error is 0 or the DOS error (then 0 bytes).
  // A write that stores fewer bytes than asked (disk full) reports no error, only the count.
  // A write of 0 bytes cuts the file at the current position, as DOS does.
  // A caller that reads neither the count nor the error of its writes (the far writes) says
  // so with kIgnored: its bytes may then wait gathered even where they lengthen the file,
  // and a failure to store them later is lost as it would have been at once (WriteError
  // still tells it).
  enum class WriteReport { kCounted, kIgnored };
  uint16_t Read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* error);
  uint16_t Write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error,
                 WriteReport report = WriteReport::kCounted);
  // 42h: method 0 from the start (the distance taken as unsigned 32 bits, as DOS takes
  // CX:DX), 1 from the current position, 2 from the end (both signed). A position that
  // would fall before the start of the file or beyond 4 GiB is error 25 and the position
  // stays where it was; another method is error 1.
  uint32_t Seek(uint16_t handle, uint8_t method, int32_t distance, uint16_t* error);
  // 19h: the current drive, 0 = A; this machine's files are all on drive C (2).
  uint8_t CurrentDrive() const { return 2; }
  // 36h: drive 0 = current, 1 = A, ... Sets sectors per cluster to FFFFh, and leaves the
  // other outputs alone, for a drive that does not exist or cannot be asked. Free space
  // comes from statvfs on the current directory, told as 512-byte sectors in the smallest
  // cluster (1..128 sectors) that keeps the free count within 65535 clusters, which caps
  // what can be told at 65535 clusters of 64 KiB.
  void FreeSpace(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                 uint16_t* bytes_per_sector, uint16_t* total_clusters);

  // The host path a DOS name resolves to, matching existing components ignoring case.
  // Empty with *error set when the name is not acceptable or a directory is missing.
  // any_case: the path is only to be compared with others ignoring case, so a file name not
  // there as spelt is not searched for in other spellings (which saves reading the directory).
  std::string Resolve(std::string_view name, uint16_t* error, bool any_case = false) const;

  // Keeps the file of an open handle for the rest of the program under the DOS name it is
  // known by here: from now on an open of that name, in any spelling of its case, reaches
  // this very file, whatever the directory holds under the name meanwhile (another program
  // may place its own there). A create of the name lets the file go; so does the Dos's end.
  // The handle itself stays open until it is closed as usual.
  void Hold(uint16_t handle, std::string_view name);
  // The status of the file held under the name: 0, or ENOENT when none is held.
  int HeldStatus(std::string_view name, HostStatus* status);

  // The host's status of an open handle's file: 0 or the errno (EBADF for no such handle).
  int StatusOf(uint16_t handle, HostStatus* status);

  bool IsOpen(uint16_t handle) const;
  // Whether an open handle is a plain file on the host (not a FIFO, a device or a directory).
  bool IsRegularFile(uint16_t handle) const;
  void CloseAll();

  // Files built whole before they take their names. CreateBeside makes a new file under a
  // fresh name in the directory where the DOS name would be, open for reading and writing as
  // a handle (errors as Create); *path is its host path, for Place or Remove. Place gives the
  // host file at path the DOS name, replacing a file of that name (in any spelling of its
  // case) or, without replace, never: EEXIST when the name is taken, even by a run that took
  // it a moment ago. Place and Remove return 0 or the host errno.
  uint16_t CreateBeside(std::string_view name, std::string* path, uint16_t* error);
  int Place(const std::string& path, std::string_view name, bool replace);
  int Remove(const std::string& path);
  // The host errno of the first write through the handle that did not store all its bytes,
  // whether its count told it or not (a gathered write fails when it reaches the host); 0
  // when every byte so far is on the host. The handle's gathered bytes are written first.
  int WriteError(uint16_t handle);

  FileSystem& file_system() { return fs_; }
  // errno of the host call behind the last failure (0 when the failure was DOS's own).
  int last_host_errno() const { return last_host_errno_; }

  // Tests: a hook consulted before each host call; a non-zero result is taken as that call
  // failing with this errno. For a write, ENOSPC (or EFBIG, EDQUOT) is a full disk: the
  // write stores nothing and reports a count of 0 with no error, as DOS does.
  std::function<int(DosCall)> fault;
  // Tests: free space in bytes to report instead of the host file system's.
  std::optional<uint64_t> simulated_free_bytes;
  // The host's files written aside (whole or none): asked at every create where the file
  // really goes, and told of every close with the handle's write error.
  AsideFiles* aside = nullptr;
  // Called when the host interrupts a transfer with a signal, before it is made again:
  // throws Interrupted when the program is to stop. The machine asks its front-end.
  std::function<void()> interrupted;
  // Benchmarks: off, every write reaches the host at once (to measure what gathering saves).
  bool gather_writes = true;

 private:
  // What the files written aside ask of DOS (see DosNames).
  FileSystem& NamesLiveOn() override { return fs_; }
  std::string HostPathOf(std::string_view dos_name, bool any_case) override;
  int GiveName(const std::string& path, std::string_view dos_name, bool replace) override {
    return Place(path, dos_name, replace);
  }
  int LostWrite(uint16_t handle) override { return WriteError(handle); }

  struct OpenFile {
    int file = -1;         // the file system's number; -1 for a free handle
    bool regular = false;  // a plain file: positions are kept here, transfers made at them
    bool writable = false;
    bool gathers = false;  // a plain file open for writing: its writes may be gathered
    int64_t position = 0;
    int64_t size = 0;       // the file's length as DOS sees it, gathered writes included
    int64_t host_size = 0;  // the length the host has been given so far
    int write_error = 0;    // see WriteError
    uint64_t device = 0, inode = 0;
  };
  enum class Direction { kIn, kOut };

  const OpenFile* Find(uint16_t handle) const;
  int FreeHandle() const;
  int Injected(DosCall call) const { return fault ? fault(call) : 0; }
  // Records the host errno behind a failure and hands back the DOS error.
  uint16_t Fail(uint16_t dos_error, int host_errno);
  // The same for a call whose error is an out-variable: sets it and returns 0.
  uint16_t Refuse(uint16_t* error, uint16_t dos_error, int host_errno);
  void Adopt(int handle, int file, int access);
  // Frees the handle and closes its file on the host, unless a hold or another handle still
  // has it.
  int Release(OpenFile& f);
  struct HeldFile {
    std::string target;  // the path the name resolves to, compared ignoring case
    int file = -1;
    bool writable = false;
  };
  // The hold on a path, or nothing.
  HeldFile* HeldAt(std::string_view name);
  void LetGo(HeldFile& held);
  uint16_t OpenHeld(const HeldFile& held, int handle, int access, uint16_t* error);
  bool InUse(int file) const;

  // Two things keep host calls few: writes gathered (WriteGathering) and reads served from a
  // block read ahead (ReadAhead). Settle, called once by each service before it reaches the
  // host, is the one place that decides what the service needs of both: the gathered bytes
  // written (Flush) so that the host's file is whole, the block read ahead forgotten when it
  // may be stale. joins: a write that continues the gathered run.
  void Settle(DosCall call, int handle, bool joins = false);
  // Two handles on one host file (the same handle, or the same device and inode).
  bool SameFile(int a, int b) const;
  void Flush();
  // How the gathered run and the block read ahead reach the host.
  int WriteAt(int handle, const uint8_t* bytes, size_t count, int64_t position,
              size_t* done) override;
  int Lengthen(int handle, int64_t length) override;
  int ReadBlock(int handle, uint8_t* into, size_t count, int64_t position, size_t* got) override;
  // A write of no bytes: cuts the file at the handle's position.
  uint16_t Cut(uint16_t handle, uint16_t* error);
  uint16_t WriteNow(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error);
  // Moves count bytes at position (FileSystem::kHere for a stream) in as many host calls as
  // it takes: up to the end of the file when reading, until the host stores nothing when
  // writing. Returns the errno of a failure, *done counting the bytes moved before it.
  // known_end, for a read of a plain file: the length the host has been given; a short read
  // that reaches it is the end of the file, not asked again.
  int Transfer(Direction direction, int file, uint8_t* buffer, size_t count, int64_t position,
               size_t* done, int64_t known_end = -1);

  FileSystem& fs_;
  std::vector<OpenFile> files_ = std::vector<OpenFile>(kMaxHandles);
  WriteGathering gathering_;
  ReadAhead read_ahead_;
  int last_host_errno_ = 0;
  std::vector<HeldFile> held_;
};

}  // namespace mode13
