/*
 * Carries out DOS file calls on the host's own files. Lookup turns a DOS name into a host path,
 * Create and Open put the descriptor in the handle table through Adopt, and later calls reach it
 * by handle number. Regular files keep their position in that table and are moved with pread and
 * pwrite; anything else uses the descriptor's own offset. All handles share one buffer of waiting
 * overwrites and one block of cached reads, so calls flush or forget these before working on the
 * host file directly. When aside is set, creates may be led to temporary files, and it is told of
 * closes and lost writes.
 */
#include "machine/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/aside.h"

namespace mode13 {

namespace {

using namespace dos_error;

void Set(uint16_t* out, uint16_t value) {
  if (out != nullptr) *out = value;
}

// Writes report these as a short count with no DOS error, so the test is kept apart from
// DosErrorFor, which gives the same three a code for the other calls.
bool IsDiskFull(int host_errno) {
  return host_errno == ENOSPC || host_errno == EFBIG || host_errno == EDQUOT;
}

// The DOS error a host errno stands for. A missing file and a missing directory are told
// apart by the name lookup, which sees the directories before the host call does.
uint16_t DosErrorFor(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    default:
      return kGeneralFailure;
  }
}

// On a handle DOS has open, a host EBADF means the handle's access forbids the transfer.
uint16_t TransferErrorFor(int host_errno) {
  return host_errno == EBADF ? kAccessDenied : DosErrorFor(host_errno);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// DOS folds only the ASCII letters when it compares names.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Taking the bytes as unsigned keeps those above 127 out of the letter range: 'a' (97) becomes
    // 65, while an accented letter matches only the identical byte.
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// An empty dir stands for the current directory and adds nothing; the root is handled apart so
// that it does not give a double slash.
std::string Join(const std::string& dir, std::string_view component) {
  if (dir.empty()) return std::string(component);
  if (dir == "/") return "/" + std::string(component);
  return dir + "/" + std::string(component);
}

// An entry of dir whose name differs from component only in case; when several do, the
// first in byte order, so that the answer does not depend on the directory's order.
std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view component) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(d)) {
    std::string_view entry_name(entry->d_name);
    if (SameIgnoringCase(entry_name, component) && (!best || entry_name < *best)) {
      // Copied at once, because the next readdir may overwrite the entry that entry_name looks
      // into.
      best = std::string(entry_name);
    }
  }
  closedir(d);
  return best;
}

// Resolves a DOS name to a host path; on failure sets the DOS error and the host errno
// (0 when DOS itself refuses the name) and returns "".
std::string Lookup(std::string_view name, uint16_t* error, int* host_errno) {
  *error = 0;
  *host_errno = 0;
  // The name ends at its first NUL, cut here so that the checks below see the same name as the
  // host calls, which take C strings.
  if (size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);

  // C is the one drive there is, and its prefix is simply dropped: "C:A.GIF" is looked up in the
  // current directory, "C:\A.GIF" from the host's root. A character that is no letter before the
  // colon is left as part of the name.
  if (name.size() >= 2 && name[1] == ':') {
    char drive = name[0];
    if (drive == 'C' || drive == 'c') {
      name.remove_prefix(2);
    } else if ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) {
      *error = kInvalidDrive;
      return "";
    }
  }

  std::string dir;
  if (!name.empty() && IsSeparator(name.front())) dir = "/";

  // Components between separators; repeated separators count as one. The last component
  // is the file's own name and must not be empty.
  std::vector<std::string_view> components;
  size_t start = 0;
  // Runs one step past the end so that the last component is taken too. For "A\\B" with two
  // separators, i = 1 yields A, i = 2 finds nothing between the separators, and i = 4 yields B.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) components.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  if (name.empty() || IsSeparator(name.back()) || components.empty()) {
    *error = kPathNotFound;
    return "";
  }

  // Walks down one component at a time, with dir holding the host path found so far. The exact
  // spelling wins, and the directory is searched ignoring case only when that is missing. A last
  // component with no match is no error: the path comes back as spelled, which Create needs for a
  // new file.
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::string candidate = Join(dir, components[i]);
    struct stat st;
    // lstat, not stat, so that a link whose target is gone still counts as an existing name.
    if (lstat(candidate.c_str(), &st) != 0) {
      int e = errno;
      if (e != ENOENT) {
        *host_errno = e;
        *error = e == EACCES ? kAccessDenied : kPathNotFound;
        return "";
      }
      if (auto match = FindIgnoringCase(dir, components[i])) {
        candidate = Join(dir, *match);
      } else if (!last) {
        *host_errno = ENOENT;
        *error = kPathNotFound;
        return "";
      }
    }
    if (!last) {
      // stat follows links here, so a link to a directory may stand in the middle of a path, while
      // a plain file there gives ENOTDIR.
      int e = stat(candidate.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
      if (e != 0) {
        *host_errno = e;
        *error = e == EACCES ? kAccessDenied : kPathNotFound;
        return "";
      }
    }
    dir = std::move(candidate);
  }
  return dir;
}

// A regular file that nobody may write carries DOS's read-only attribute.
bool ReadOnlyFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Files are opened without waiting (a FIFO with no writer would block an open for
// reading); once open, transfers wait as usual.
void ClearNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

// Waiting writes still go out here, and aside, if set, must still be alive since it is told of
// each handle closed.
Dos::~Dos() {
  CloseAll();
}

// Keeps the host's errno beside the DOS code it returns; 0 means DOS itself refused the call.
uint16_t Dos::Fail(uint16_t dos_error, int host_errno) {
  last_host_errno_ = host_errno;
  return dos_error;
}

// The 0 returned is also what a transfer of no bytes returns, so callers must look at error to
// tell the two apart.
uint16_t Dos::Refuse(uint16_t* error, uint16_t dos_error, int host_errno) {
  Set(error, Fail(dos_error, host_errno));
  return 0;
}

// Gives -1 both for a number outside the table and for a free entry, so one sign check covers a
// bad handle and a closed one.
int Dos::HostFd(uint16_t handle) const {
  if (handle < kFirstFileHandle || handle >= kMaxHandles) return -1;
  return files_[handle].fd;
}

bool Dos::IsOpen(uint16_t handle) const {
  return HostFd(handle) >= 0;
}

// Finds the lowest free number but does not reserve it; the entry is taken only when Adopt fills
// it.
int Dos::FreeHandle() const {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].fd < 0) return h;
  }
  return -1;
}

// Flushing comes first because the waiting bytes need their descriptor open. The handles do not go
// through Close, so an injected failure cannot keep one open.
void Dos::CloseAll() {
  FlushPending();
  ForgetCache();
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].fd >= 0) {
      close(files_[h].fd);
      files_[h] = OpenFile{};
      if (aside != nullptr) aside->Closed(static_cast<uint16_t>(h));
    }
  }
}

std::string Dos::Resolve(std::string_view name, uint16_t* error) const {
  uint16_t e;
  int host_errno;
  std::string path = Lookup(name, &e, &host_errno);
  Set(error, e);
  return path;
}

uint16_t Dos::Create(std::string_view name, uint16_t attribute, uint16_t* error) {
  Set(error, 0);
  constexpr uint16_t kVolumeLabel = 0x08, kDirectory = 0x10;
  if (attribute & (kVolumeLabel | kDirectory)) return Refuse(error, kAccessDenied, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  uint16_t e;
  int host_errno;
  std::string path = Lookup(name, &e, &host_errno);
  if (e != 0) return Refuse(error, e, host_errno);

  struct stat st;
  // Checked on the real name before aside may swap in a temporary one, whose open would say
  // nothing about a read-only target. A name that does not exist yet passes.
  if (stat(path.c_str(), &st) == 0 && ReadOnlyFile(st)) {
    return Refuse(error, kAccessDenied, EACCES);
  }
  // Injected after the checks but before the host is touched, so a simulated failure neither makes
  // nor empties a file.
  if (int injected = Injected(DosCall::kCreate)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  // The waiting bytes may belong to this same file through another handle; written after the
  // truncation, they would put old data back.
  FlushPending();
  if (aside != nullptr) {
    int host = 0;
    // A name aside does not expect comes back unchanged; an empty path means the temporary file
    // could not be made.
    path = aside->Creating(path, static_cast<uint16_t>(handle), &host);
    if (path.empty()) return Refuse(error, DosErrorFor(host), host);
  }
  // The mode governs later opens; this descriptor can be written even when the file is made with
  // 0444.
  const mode_t mode = (attribute & 1) ? 0444 : 0666;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) {
    int host = errno;
    // Creating has already tied this handle number to its entry, so a failed open must undo that
    // before the number is used again.
    if (aside != nullptr) aside->Closed(static_cast<uint16_t>(handle));
    // The directories were all there a moment ago; one gone now is still a missing path.
    return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  ClearNonBlocking(fd);
  Adopt(handle, fd, 2);
  return static_cast<uint16_t>(handle);
}

uint16_t Dos::Open(std::string_view name, uint8_t mode, uint16_t* error) {
  Set(error, 0);
  // Only the low two bits choose the access: 0 reads, 1 writes, 2 does both. A mode of 0x42 gives
  // 2, with the upper bits ignored.
  const int access = mode & 3;
  if (access == 3) return Refuse(error, kInvalidAccessCode, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  uint16_t e;
  int host_errno;
  std::string path = Lookup(name, &e, &host_errno);
  if (e != 0) return Refuse(error, e, host_errno);

  if (int injected = Injected(DosCall::kOpen)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  FlushPending();
  static constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = open(path.c_str(), kAccessFlags[access] | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int host = errno;
    return Refuse(error, DosErrorFor(host), host);
  }
  // Asked of the descriptor rather than the name, so the answer is about the very file opened. The
  // host lets a directory be opened for reading, and a privileged user open a read-only file for
  // writing; DOS programs get access denied for both.
  struct stat st;
  int refused = 0;
  if (fstat(fd, &st) != 0) {
    refused = errno;
  } else if (S_ISDIR(st.st_mode)) {
    refused = EISDIR;
  } else if (access != 0 && ReadOnlyFile(st)) {
    refused = EACCES;
  }
  if (refused != 0) {
    close(fd);
    return Refuse(error, DosErrorFor(refused), refused);
  }
  ClearNonBlocking(fd);
  Adopt(handle, fd, access);
  return static_cast<uint16_t>(handle);
}

void Dos::Adopt(int handle, int fd, int access) {
  // The cached block may come from the file a create has just emptied.
  ForgetCache();
  struct stat st;
  OpenFile& f = files_[handle];
  f = OpenFile{};
  f.fd = fd;
  f.writable = access != 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    f.regular = true;
    f.size = st.st_size;
  }
}

// Sends the held overwrites to the place where they were accepted, whatever the handle's position
// is now. The write calls have already reported success, so a failure here can only be kept in
// last_host_errno_ and passed to aside.
void Dos::FlushPending() {
  if (pending_handle_ < 0) return;
  const int fd = files_[pending_handle_].fd;
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = pwrite(fd, pending_.data() + done, pending_.size() - done,
                       static_cast<off_t>(pending_at_ + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // A write that moves nothing counts as an I/O error; otherwise the loop would never end.
    if (n <= 0) {
      last_host_errno_ = n < 0 ? errno : EIO;
      LostWrite(pending_handle_);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Emptied after a failure too: the bytes that did not go out are dropped, not tried again.
  pending_handle_ = -1;
  pending_.clear();
}

// Returning false is no error: it tells Read to do the transfer itself.
bool Dos::ReadFromCache(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* done) {
  constexpr uint16_t kSmallRead = 512;
  constexpr size_t kBlock = 4096;
  OpenFile& f = files_[handle];
  if (!f.regular || count == 0 || count > kSmallRead) return false;
  // The whole request must lie inside the block. With 4096 bytes cached from 0, 200 bytes at 4000
  // would end at 4200, so a new block is read from 4000.
  const bool covered = cache_handle_ == handle && f.position >= cache_at_ &&
                       f.position + count <= cache_at_ + static_cast<int64_t>(cache_.size());
  if (!covered) {
    // pread sees only what the host has, so held writes must reach it first.
    FlushPending();
    cache_.resize(kBlock);
    ssize_t n;
    do {
      n = pread(f.fd, cache_.data(), kBlock, static_cast<off_t>(f.position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      ForgetCache();
      return false;  // the plain read reports the failure
    }
    cache_.resize(static_cast<size_t>(n));
    cache_handle_ = handle;
    cache_at_ = f.position;
  }
  const int64_t from = f.position - cache_at_;
  // Near the end of the file the block is short: at position 1000 of 1100 bytes, a read of 512
  // gets 100. The next one finds an empty block and returns 0, the end of the file.
  const auto n =
      static_cast<uint16_t>(std::min<int64_t>(count, static_cast<int64_t>(cache_.size()) - from));
  std::memcpy(buffer, cache_.data() + from, n);
  f.position += n;
  *done = n;
  return true;
}

uint16_t Dos::Close(uint16_t handle) {
  int fd = HostFd(handle);
  if (fd < 0) return Fail(kInvalidHandle, 0);
  // An injected failure leaves the handle open: nothing reached the host.
  if (int injected = Injected(DosCall::kClose)) return Fail(DosErrorFor(injected), injected);
  // Must precede both the reset of the entry, which holds the descriptor, and the call to aside,
  // which finds the file of a lost write by its handle.
  if (pending_handle_ == handle) FlushPending();
  if (cache_handle_ == handle) ForgetCache();
  files_[handle] = OpenFile{};
  if (aside != nullptr) aside->Closed(handle);
  // The descriptor is released even when close reports an error.
  if (close(fd) != 0 && errno != EINTR) {
    int host = errno;
    return Fail(DosErrorFor(host), host);
  }
  return 0;
}

uint16_t Dos::Read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* error) {
  Set(error, 0);
  int fd = HostFd(handle);
  if (fd < 0) return Refuse(error, kInvalidHandle, 0);
  if (int injected = Injected(DosCall::kRead)) {
    return Refuse(error, TransferErrorFor(injected), injected);
  }
  uint16_t cached = 0;
  if (ReadFromCache(handle, buffer, count, &cached)) return cached;
  FlushPending();
  OpenFile& f = files_[handle];
  size_t done = 0;
  while (done < count) {
    // Pipes and terminals have no position to give, so they are read in order, again and again
    // until count is met or they end.
    ssize_t n = f.regular ? pread(fd, buffer + done, count - done,
                                  static_cast<off_t>(f.position + static_cast<int64_t>(done)))
                          : read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int host = errno;
      if (done == 0) return Refuse(error, TransferErrorFor(host), host);
      last_host_errno_ = host;  // the bytes already read are delivered
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (f.regular) f.position += static_cast<int64_t>(done);
  return static_cast<uint16_t>(done);
}

uint16_t Dos::Write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error) {
  Set(error, 0);
  int fd = HostFd(handle);
  if (fd < 0) return Refuse(error, kInvalidHandle, 0);
  if (int injected = Injected(DosCall::kWrite)) {
    LostWrite(handle);
    // A simulated full disk looks like a real one: a count of 0 and no error code.
    if (IsDiskFull(injected)) {
      last_host_errno_ = injected;
      return 0;
    }
    return Refuse(error, TransferErrorFor(injected), injected);
  }
  // The block may hold bytes this write replaces, perhaps read through another handle on the same
  // file.
  ForgetCache();
  OpenFile& f = files_[handle];
  // Writing no bytes sets the file's length to the current position, as in DOS. Held writes go
  // first, since any beyond the cut would lengthen the file again if sent later.
  if (count == 0) {
    FlushPending();
    off_t here = f.regular ? static_cast<off_t>(f.position) : lseek(fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(fd, here) != 0) {
      int host = errno;
      LostWrite(handle);
      return Refuse(error, TransferErrorFor(host), host);
    }
    f.size = here;
    return 0;
  }
  // Only overwrites within the known length are held. In a file of 64000 bytes, 100 bytes at 63900
  // are held, but 101 go to the host at once, so that a full disk shows in this call's count. A
  // handle without write access also goes on to the host, whose refusal becomes access denied.
  if (f.regular && f.writable && f.position + count <= f.size) {
    constexpr size_t kPendingLimit = 1 << 20;
    // Bytes join the buffer only when they continue it: with 50 bytes held from 1000, the next
    // write must start at 1050 on the same handle and stay within the limit.
    if (pending_handle_ != handle ||
        pending_at_ + static_cast<int64_t>(pending_.size()) != f.position ||
        pending_.size() + count > kPendingLimit) {
      FlushPending();
      pending_handle_ = handle;
      pending_at_ = f.position;
    }
    pending_.insert(pending_.end(), buffer, buffer + count);
    f.position += count;
    return count;
  }
  FlushPending();
  return WriteNow(handle, buffer, count, error);
}

// Expects held writes flushed and the cache forgotten, as Write does before calling it. The
// position moves only by what the host took.
uint16_t Dos::WriteNow(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error) {
  OpenFile& f = files_[handle];
  const int fd = f.fd;
  size_t done = 0;
  while (done < count) {
    ssize_t n = f.regular ? pwrite(fd, buffer + done, count - done,
                                   static_cast<off_t>(f.position + static_cast<int64_t>(done)))
                          : write(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int host = errno;
      // A full disk is a short count, as DOS reports it; anything else before the first
      // byte is a failure.
      LostWrite(handle);
      if (done == 0 && !IsDiskFull(host)) return Refuse(error, TransferErrorFor(host), host);
      last_host_errno_ = host;
      break;
    }
    if (n == 0) {
      LostWrite(handle);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (f.regular) {
    f.position += static_cast<int64_t>(done);
    f.size = std::max(f.size, f.position);
  }
  return static_cast<uint16_t>(done);
}

// Marks the set of files as incomplete, so that aside's Place discards it rather than putting a
// damaged file under its final name.
void Dos::LostWrite(int handle) {
  if (aside != nullptr) aside->LostWrite(static_cast<uint16_t>(handle));
}

uint32_t Dos::Seek(uint16_t handle, uint8_t method, int32_t distance, uint16_t* error) {
  Set(error, 0);
  int fd = HostFd(handle);
  if (fd < 0) return Refuse(error, kInvalidHandle, 0);
  if (method > 2) return Refuse(error, kInvalidFunction, 0);
  if (int injected = Injected(DosCall::kSeek)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  OpenFile& f = files_[handle];
  int64_t target;
  if (method == 0) {
    // From the start the distance is unsigned, so -1 means 4294967295; from the other two origins
    // it is signed and may go backwards.
    target = static_cast<uint32_t>(distance);
  } else {
    int64_t base;
    if (method == 1) {
      base = f.regular ? f.position : lseek(fd, 0, SEEK_CUR);
    } else if (f.regular) {
      // The length as the host has it, or longer where this handle's writes still wait.
      struct stat st;
      base = fstat(fd, &st) == 0 ? std::max(f.size, static_cast<int64_t>(st.st_size)) : -1;
    } else {
      struct stat st;
      base = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    if (base < 0) {
      int host = errno;
      return Refuse(error, DosErrorFor(host), host);
    }
    target = base + distance;
  }
  // The sum is made in 64 bits, so it cannot wrap before this test. From position 10 a distance of
  // -11 gives -1 and is refused, with the position left as it was.
  if (target < 0 || target > int64_t{UINT32_MAX}) {
    return Refuse(error, kSeekError, EINVAL);
  }
  if (f.regular) {
    // No host call is needed: the next transfer names its offset itself, and both buffers are
    // checked against the position when used.
    f.position = target;
  } else if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    int host = errno;
    return Refuse(error, DosErrorFor(host), host);
  }
  return static_cast<uint32_t>(target);
}

void Dos::FreeSpace(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                    uint16_t* bytes_per_sector, uint16_t* total_clusters) {
  constexpr uint8_t kCurrent = 0, kDriveC = 3;
  if (drive != kCurrent && drive != kDriveC) {
    // 0xFFFF here is the sign of failure; the other results are left untouched.
    Set(sectors_per_cluster, 0xFFFF);
    return;
  }
  struct statvfs fs;
  int injected = Injected(DosCall::kFreeSpace);
  if (injected != 0 || statvfs(".", &fs) != 0) {
    last_host_errno_ = injected != 0 ? injected : errno;
    Set(sectors_per_cluster, 0xFFFF);
    return;
  }
  uint64_t free_bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
  uint64_t total_bytes = uint64_t{fs.f_blocks} * fs.f_frsize;
  if (simulated_free_bytes) {
    free_bytes = *simulated_free_bytes;
    // Keeps the simulated free space from exceeding the disk's total.
    total_bytes = std::max(total_bytes, free_bytes);
  }
  constexpr uint64_t kSector = 512, kMaxClusters = 65535;
  // Doubles the cluster until the free count fits 16 bits, stopping at 128 sectors. With 100 MiB
  // free, 1 sector gives 204800 clusters and 2 give 102400, both too many; 4 give 51200.
  uint64_t sectors = 1;
  while (sectors < 128 && free_bytes / (kSector * sectors) > kMaxClusters) sectors *= 2;
  const uint64_t cluster = kSector * sectors;
  Set(sectors_per_cluster, static_cast<uint16_t>(sectors));
  // Capped because even the largest cluster, 65536 bytes, cannot express 4 GiB or more; the total
  // may reach the cap earlier, as the cluster size is chosen from the free space alone.
  Set(free_clusters, static_cast<uint16_t>(std::min(free_bytes / cluster, kMaxClusters)));
  Set(bytes_per_sector, static_cast<uint16_t>(kSector));
  Set(total_clusters, static_cast<uint16_t>(std::min(total_bytes / cluster, kMaxClusters)));
}

}  // namespace mode13
