// DOS (INT 21h) file and disk services over the host's POSIX calls.
//
// Handles are small numbers as DOS gives them (5 and up; 0..4 are the standard devices,
// which this machine does not offer as files), mapped onto host file descriptors. File
// names are DOS names: they end at the first NUL byte if they carry one, "\" and "/" both
// separate directories, a leading "C:" (the current drive) is dropped and any other drive
// letter names a drive that does not exist (error 15). Drive C is the host's file system:
// a name that starts with a separator starts at the host's root, any other name at the
// process's current directory. Every component of a name is looked up ignoring case, as
// DOS does, so TEMP.RAW and temp.raw are one file: an exact match is taken first, else
// the directory is searched for one that differs only in case; a new file is created with
// the spelling given. A name with nothing after its last separator (or nothing at all)
// names no file: error 3.
//
// DOS's read-only attribute is a file that nobody may write (no write permission bit):
// opening it for writing or creating over it is access denied for every user, as on DOS.
//
// Failures are DOS error codes (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 12 invalid access code, 15 invalid drive, 25 seek
// error, 31 general failure, 39 disk full); the host errno that caused the last failure is
// kept for the numbered-file layer, which maps it onto run-time errors of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mode13 {

namespace dos_error {
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInvalidAccessCode = 12;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kSeekError = 25;
constexpr uint16_t kWriteFault = 29;
constexpr uint16_t kReadFault = 30;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kDiskFull = 39;
}  // namespace dos_error

// Which host call a test wants to fail.
enum class DosCall { kCreate, kOpen, kRead, kWrite, kSeek, kClose, kFreeSpace };

class AsideFiles;

class Dos {
 public:
  static constexpr int kMaxHandles = 20;
  static constexpr int kFirstFileHandle = 5;

  Dos() = default;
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
  uint16_t Read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* error);
  uint16_t Write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error);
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
  std::string Resolve(std::string_view name, uint16_t* error) const;

  bool IsOpen(uint16_t handle) const;
  void CloseAll();
  // errno of the host call behind the last failure (0 when the failure was DOS's own).
  int last_host_errno() const { return last_host_errno_; }

  // Tests: a hook consulted before each host call; a non-zero result is taken as that call
  // failing with this errno. For a write, ENOSPC (or EFBIG, EDQUOT) is a full disk: the
  // write stores nothing and reports a count of 0 with no error, as DOS does.
  std::function<int(DosCall)> fault;
  // Tests: free space in bytes to report instead of the host file system's.
  std::optional<uint64_t> simulated_free_bytes;
  // The host's files written aside (whole or none): consulted at every create, told of
  // every write that stored less than it was given and of every close.
  AsideFiles* aside = nullptr;

 private:
  int HostFd(uint16_t handle) const;
  int FreeHandle() const;
  int Injected(DosCall call) const { return fault ? fault(call) : 0; }
  // Records the host errno behind a failure and hands back the DOS error.
  uint16_t Fail(uint16_t dos_error, int host_errno);
  // The same for a call whose error is an out-variable: sets it and returns 0.
  uint16_t Refuse(uint16_t* error, uint16_t dos_error, int host_errno);

  // Writes into a regular file's existing bytes are gathered and reach the host in one
  // write when something else is asked of the files: rows written one after another cost
  // one host call between them, not one each, and since they need no new space they cannot
  // fail for want of it. Everything else goes to the host at once.
  void FlushPending();
  // Small reads of a plain file are served from one block read ahead, so that a header read
  // a field at a time costs one host read, not one per field. Any write or open forgets it.
  bool ReadFromCache(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* done);
  void ForgetCache() { cache_handle_ = -1; }
  uint16_t WriteNow(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error);
  void LostWrite(int handle);

  struct OpenFile {
    int fd = -1;
    bool regular = false;  // a plain file: positions are kept here and used with pread/pwrite
    bool writable = false;
    int64_t position = 0;
    int64_t size = 0;  // the file's length as this handle has made it
  };
  void Adopt(int handle, int fd, int access);

  std::vector<OpenFile> files_ = std::vector<OpenFile>(kMaxHandles);
  int pending_handle_ = -1;
  int64_t pending_at_ = 0;
  std::vector<uint8_t> pending_;
  int cache_handle_ = -1;
  int64_t cache_at_ = 0;
  std::vector<uint8_t> cache_;
  int last_host_errno_ = 0;
};

}  // namespace mode13
