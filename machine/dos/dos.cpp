// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/dos.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/dos/names.h"
#include "machine/hostfiles/aside.h"
#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

using namespace dos_error;

void Set(uint16_t* out, uint16_t value) {
  if (out != nullptr) *out = value;
}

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

// A regular file that nobody may write carries DOS's read-only attribute.
bool ReadOnlyFile(const HostStatus& st) {
  return st.kind == HostStatus::Kind::kRegular && !st.writable;
}

// Each byte equal to the next, and the first zero: stops at the first difference, which in
// a row of picture data is at once.
bool AllZero(const uint8_t* bytes, size_t count) {
  return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Writes that wait gathered hold at most this many bytes (a run of zeros holds none): enough
// that a host call carries a hundred rows or more (the host takes large writes for less per
// byte than writes of one DOS block), little beside the program's memory. Any one DOS write
// fits in an empty buffer.
constexpr size_t kGatherLimit = size_t{256} << 10;
static_assert(kGatherLimit >= UINT16_MAX);

}  // namespace

Dos::~Dos() {
  CloseAll();
}

uint16_t Dos::Fail(uint16_t dos_error, int host_errno) {
  last_host_errno_ = host_errno;
  return dos_error;
}

uint16_t Dos::Refuse(uint16_t* error, uint16_t dos_error, int host_errno) {
  Set(error, Fail(dos_error, host_errno));
  return 0;
}

const Dos::OpenFile* Dos::Find(uint16_t handle) const {
  if (handle < kFirstFileHandle || handle >= kMaxHandles) return nullptr;
  const OpenFile& f = files_[handle];
  return f.file >= 0 ? &f : nullptr;
}

bool Dos::IsOpen(uint16_t handle) const {
  return Find(handle) != nullptr;
}

bool Dos::IsRegularFile(uint16_t handle) const {
  const OpenFile* f = Find(handle);
  return f != nullptr && f->regular;
}

int Dos::FreeHandle() const {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].file < 0) return h;
  }
  return -1;
}

int Dos::Release(OpenFile& f) {
  const int file = f.file;
  if (aside != nullptr) aside->Closed(static_cast<uint16_t>(&f - files_.data()), f.write_error);
  f = OpenFile{};
  return fs_.Close(file);
}

void Dos::CloseAll() {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].file < 0) continue;
    Settle(DosCall::kClose, h);
    Release(files_[h]);
  }
}

std::string Dos::Resolve(std::string_view name, uint16_t* error, bool any_case) const {
  ResolvedName resolved =
      ResolveDosName(fs_, name, any_case ? NamePurpose::kCompare : NamePurpose::kFind);
  Set(error, resolved.error);
  return std::move(resolved.path);
}

void Dos::Settle(DosCall call, int handle, bool joins) {
  switch (call) {
    case DosCall::kCreate:
    case DosCall::kOpen:
      // A file opened anew may be one that waits for bytes or that was read ahead.
      Flush();
      Forget();
      break;
    case DosCall::kClose:
      if (pending_handle_ == handle) Flush();
      if (cache_handle_ == handle) Forget();
      if (last_read_handle_ == handle) last_read_handle_ = -1;
      break;
    case DosCall::kRead:
      // A host read of a file sees the bytes written to it through any handle.
      if (pending_handle_ >= 0) {
        const OpenFile& p = files_[pending_handle_];
        const OpenFile& f = files_[handle];
        if (pending_handle_ == handle || (p.device == f.device && p.inode == f.inode)) Flush();
      }
      break;
    case DosCall::kWrite:
      Forget();
      if (!joins) Flush();
      break;
    case DosCall::kSeek:
    case DosCall::kFreeSpace:
      break;
  }
}

void Dos::Flush() {
  if (pending_handle_ < 0) return;
  OpenFile& f = files_[pending_handle_];
  const int64_t end = pending_at_ + pending_size_;
  int e = 0;
  size_t done = 0;
  if (!pending_zeros_) {
    e = Transfer(Direction::kOut, f.file, pending_.get(), static_cast<size_t>(pending_size_),
                 pending_at_, &done);
  } else {
    // Zeros over bytes the host has are written; beyond them the file is lengthened.
    static const std::array<uint8_t, 65536> kZeros{};
    int64_t at = pending_at_;
    const int64_t written_end = std::min(end, f.host_size);
    while (e == 0 && at < written_end) {
      const auto n = static_cast<size_t>(std::min<int64_t>(written_end - at, kZeros.size()));
      e = Transfer(Direction::kOut, f.file, const_cast<uint8_t*>(kZeros.data()), n, at, &done);
      if (e == 0 && done < n) e = EIO;
      at += static_cast<int64_t>(done);
    }
    if (e == 0 && end > f.host_size) e = fs_.Truncate(f.file, end);
    if (e == 0) done = static_cast<size_t>(pending_size_);
  }
  // The bytes were told as written; a failure now is kept for WriteError.
  if (e != 0 || done < static_cast<size_t>(pending_size_)) {
    last_host_errno_ = e != 0 ? e : ENOSPC;
    if (f.write_error == 0) f.write_error = last_host_errno_;
  }
  f.host_size = std::max(f.host_size, pending_at_ + static_cast<int64_t>(done));
  pending_handle_ = -1;
  pending_size_ = 0;
  pending_zeros_ = true;
}

bool Dos::MayGather(int handle, const uint8_t* buffer, uint16_t count, WriteReport report,
                    bool* joins, bool* zeros) {
  OpenFile& f = files_[handle];
  *joins = false;
  if (!gather_writes || !f.regular || !f.writable) return false;
  // A write that lengthens the file may need space the disk does not have: it waits only
  // for a caller that does not look at the count, and never past a gap, which the host fills.
  const int64_t end = f.position + count;
  if (end > f.size && (report == WriteReport::kCounted || f.position > f.size)) return false;
  // Only zeros beyond the host's bytes are worth telling apart (they need not be written), so
  // a write over bytes the host has, as each decoded row is, is not scanned.
  *zeros = end > f.host_size && AllZero(buffer, count);
  // A run of zeros takes no memory, so it may grow to any length while zeros follow.
  *joins =
      pending_handle_ == handle && pending_at_ + pending_size_ == f.position &&
      ((pending_zeros_ && *zeros) || pending_size_ + count <= static_cast<int64_t>(kGatherLimit));
  return true;
}

void Dos::Gather(int handle, const uint8_t* buffer, uint16_t count, bool joins, bool zeros) {
  OpenFile& f = files_[handle];
  if (!joins) {
    pending_handle_ = handle;
    pending_at_ = f.position;
  }
  if (pending_zeros_ && !zeros) {
    // Made once, at the first bytes that need it, and kept for every later run.
    // Left uninitialised: only the bytes gathered into it are ever written out.
    if (!pending_) pending_.reset(new uint8_t[kGatherLimit]);
    std::memset(pending_.get(), 0, static_cast<size_t>(pending_size_));
    pending_zeros_ = false;
  }
  if (!pending_zeros_) std::memcpy(pending_.get() + pending_size_, buffer, count);
  pending_size_ += count;
  f.position += count;
  f.size = std::max(f.size, f.position);
}

bool Dos::ReadFromCache(uint16_t handle, uint8_t* buffer, uint16_t count, bool rereads,
                        uint16_t* done) {
  // Small reads (a header's fields) come from one block; so do reads that take up bytes the
  // read before them took (a window of rows moving down a file by less than its height),
  // from a larger block, until they leave it. Large reads that do not overlap go to the host
  // as they are: a block would only copy their bytes twice.
  constexpr uint16_t kSmallRead = 512;
  constexpr uint16_t kLargestReread = 16 << 10;
  constexpr size_t kBlock = 4096, kRereadBlock = size_t{64} << 10;
  OpenFile& f = files_[handle];
  if (!f.regular || count == 0 || count > kLargestReread) return false;
  // A block that met the end of the file answers a read that runs past it, short.
  const int64_t cache_end = cache_at_ + static_cast<int64_t>(cache_size_);
  const bool covered =
      cache_handle_ == handle && f.position >= cache_at_ &&
      (f.position + count <= cache_end || (cache_to_end_ && f.position <= cache_end));
  if (!covered) {
    if (count > kSmallRead && !rereads) return false;
    const size_t block = count > kSmallRead ? kRereadBlock : kBlock;
    Settle(DosCall::kRead, handle);
    if (cache_.size() < block) cache_.resize(block);
    size_t n;
    if (Transfer(Direction::kIn, f.file, cache_.data(), block, f.position, &n, f.host_size) != 0) {
      Forget();
      return false;  // the plain read reports the failure
    }
    cache_size_ = n;
    cache_to_end_ = n < block;
    cache_handle_ = handle;
    cache_at_ = f.position;
  }
  const int64_t from = f.position - cache_at_;
  const auto n =
      static_cast<uint16_t>(std::min<int64_t>(count, static_cast<int64_t>(cache_size_) - from));
  std::memcpy(buffer, cache_.data() + from, n);
  f.position += n;
  *done = n;
  return true;
}

int Dos::Transfer(Direction direction, int file, uint8_t* buffer, size_t count, int64_t position,
                  size_t* done, int64_t known_end) {
  *done = 0;
  while (*done < count) {
    const int64_t at =
        position == FileSystem::kHere ? position : position + static_cast<int64_t>(*done);
    size_t n = 0;
    int e = direction == Direction::kIn ? fs_.Read(file, buffer + *done, count - *done, at, &n)
                                        : fs_.Write(file, buffer + *done, count - *done, at, &n);
    *done += n;
    if (e == EINTR) {
      // Not tried again blindly: a signal that asks the program to stop ends it here.
      if (interrupted) interrupted();
      continue;
    }
    if (e != 0) return e;
    if (n == 0) break;
    // Short where the file is known to end: asking again would only bring back nothing.
    // (Short anywhere else, say by a signal, the rest is asked for.)
    if (known_end >= 0 && *done < count && at + static_cast<int64_t>(n) >= known_end) break;
  }
  return 0;
}

uint16_t Dos::Create(std::string_view name, uint16_t attribute, uint16_t* error) {
  Set(error, 0);
  constexpr uint16_t kVolumeLabel = 0x08, kDirectory = 0x10;
  if (attribute & (kVolumeLabel | kDirectory)) return Refuse(error, kAccessDenied, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (resolved.error != 0) return Refuse(error, resolved.error, resolved.host_errno);
  std::string path = std::move(resolved.path);

  HostStatus st;
  if (fs_.Status(path, true, &st) == 0 && ReadOnlyFile(st)) {
    return Refuse(error, kAccessDenied, EACCES);
  }
  if (int injected = Injected(DosCall::kCreate)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  Settle(DosCall::kCreate, handle);
  int file = -1;
  if (aside != nullptr) {
    int host = 0;
    path = aside->Creating(fs_, path, static_cast<uint16_t>(handle), &host, &file);
    if (path.empty())
      return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  if (int host = file >= 0 ? 0 : fs_.Create(path, (attribute & 1) != 0, &file); host != 0) {
    if (aside != nullptr) aside->Closed(static_cast<uint16_t>(handle), 0);
    // The directories were all there a moment ago; one gone now is still a missing path.
    return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  Adopt(handle, file, 2);
  return static_cast<uint16_t>(handle);
}

uint16_t Dos::CreateBeside(std::string_view name, std::string* path, uint16_t* error) {
  Set(error, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (resolved.error != 0) return Refuse(error, resolved.error, resolved.host_errno);
  const std::string& target = resolved.path;
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? ""
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  if (int injected = Injected(DosCall::kCreate)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  Settle(DosCall::kCreate, handle);
  int file;
  if (int host = fs_.CreateTemporary(dir, ".mode13-", &file, path); host != 0) {
    return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  Adopt(handle, file, 2);
  return static_cast<uint16_t>(handle);
}

int Dos::Place(const std::string& path, std::string_view name, bool replace) {
  const ResolvedName target = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (target.error != 0) {
    if (target.host_errno != 0) return target.host_errno;
    return target.error == kPathNotFound ? ENOENT : EINVAL;
  }
  return replace ? fs_.Rename(path, target.path) : fs_.RenameNoReplace(path, target.path);
}

int Dos::WriteError(uint16_t handle) {
  if (!Find(handle)) return EBADF;
  if (pending_handle_ == handle) Flush();
  return files_[handle].write_error;
}

int Dos::Remove(const std::string& path) {
  return fs_.Remove(path);
}

uint16_t Dos::Open(std::string_view name, uint8_t mode, uint16_t* error) {
  Set(error, 0);
  const int access = mode & 3;
  if (access == 3) return Refuse(error, kInvalidAccessCode, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kFind);
  if (resolved.error != 0) return Refuse(error, resolved.error, resolved.host_errno);
  const std::string& path = resolved.path;

  if (int injected = Injected(DosCall::kOpen)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  Settle(DosCall::kOpen, handle);
  static constexpr HostAccess kAccess[] = {HostAccess::kRead, HostAccess::kWrite,
                                           HostAccess::kReadWrite};
  int file;
  if (int host = fs_.Open(path, kAccess[access], &file); host != 0) {
    return Refuse(error, DosErrorFor(host), host);
  }
  HostStatus st;
  int refused = fs_.StatusOf(file, &st);
  if (refused == 0 && st.kind == HostStatus::Kind::kDirectory) {
    refused = EISDIR;
  } else if (refused == 0 && access != 0 && ReadOnlyFile(st)) {
    refused = EACCES;
  }
  if (refused != 0) {
    fs_.Close(file);
    return Refuse(error, DosErrorFor(refused), refused);
  }
  Adopt(handle, file, access);
  return static_cast<uint16_t>(handle);
}

void Dos::Adopt(int handle, int file, int access) {
  OpenFile& f = files_[handle];
  f = OpenFile{};
  f.file = file;
  f.writable = access != 0;
  HostStatus st;
  if (fs_.StatusOf(file, &st) == 0) {
    f.device = st.device;
    f.inode = st.inode;
    if (st.kind == HostStatus::Kind::kRegular) {
      f.regular = true;
      f.size = f.host_size = st.size;
    }
  }
}

uint16_t Dos::Close(uint16_t handle) {
  if (!Find(handle)) return Fail(kInvalidHandle, 0);
  // An injected failure leaves the handle open: nothing reached the host.
  if (int injected = Injected(DosCall::kClose)) return Fail(DosErrorFor(injected), injected);
  Settle(DosCall::kClose, handle);
  if (int host = Release(files_[handle]); host != 0) return Fail(DosErrorFor(host), host);
  return 0;
}

uint16_t Dos::Read(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t* error) {
  Set(error, 0);
  if (!Find(handle)) return Refuse(error, kInvalidHandle, 0);
  if (int injected = Injected(DosCall::kRead)) {
    return Refuse(error, TransferErrorFor(injected), injected);
  }
  OpenFile& f = files_[handle];
  const bool rereads =
      last_read_handle_ == handle && f.position >= last_read_at_ && f.position < last_read_end_;
  last_read_handle_ = handle;
  last_read_at_ = f.position;
  last_read_end_ = f.position + count;
  uint16_t cached = 0;
  if (ReadFromCache(handle, buffer, count, rereads, &cached)) return cached;
  Settle(DosCall::kRead, handle);
  size_t done;
  const int host =
      Transfer(Direction::kIn, f.file, buffer, count, f.regular ? f.position : FileSystem::kHere,
               &done, f.regular ? f.host_size : -1);
  if (host != 0) {
    if (done == 0) return Refuse(error, TransferErrorFor(host), host);
    last_host_errno_ = host;  // the bytes already read are delivered
  }
  if (f.regular) f.position += static_cast<int64_t>(done);
  return static_cast<uint16_t>(done);
}

uint16_t Dos::Write(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error,
                    WriteReport report) {
  Set(error, 0);
  if (!Find(handle)) return Refuse(error, kInvalidHandle, 0);
  if (int injected = Injected(DosCall::kWrite)) {
    // Nothing was stored: the handle's write error says so, as for a failure of the host.
    if (files_[handle].write_error == 0) files_[handle].write_error = injected;
    if (IsDiskFull(injected)) {
      last_host_errno_ = injected;
      return 0;
    }
    return Refuse(error, TransferErrorFor(injected), injected);
  }
  OpenFile& f = files_[handle];
  // The decoder's row after row: a write over bytes the host has, continuing a run of data
  // already gathered, is only copied (what MayGather, Settle and Gather decide for it).
  const int64_t end = f.position + count;
  if (pending_handle_ == handle && !pending_zeros_ && count != 0 &&
      pending_at_ + pending_size_ == f.position && end <= f.host_size && end <= f.size &&
      pending_size_ + count <= static_cast<int64_t>(kGatherLimit)) {
    Forget();
    std::memcpy(pending_.get() + pending_size_, buffer, count);
    pending_size_ += count;
    f.position = end;
    return count;
  }
  if (count == 0) {
    Settle(DosCall::kWrite, handle);
    int64_t here = f.position;
    int host = f.regular ? 0 : fs_.Seek(f.file, 0, SEEK_CUR, &here);
    if (host == 0) host = fs_.Truncate(f.file, here);
    if (host != 0) return Refuse(error, TransferErrorFor(host), host);
    f.size = f.host_size = here;
    return 0;
  }
  bool joins, zeros;
  const bool gathers = MayGather(handle, buffer, count, report, &joins, &zeros);
  Settle(DosCall::kWrite, handle, joins);
  if (gathers) {
    Gather(handle, buffer, count, joins, zeros);
    return count;
  }
  return WriteNow(handle, buffer, count, error);
}

uint16_t Dos::WriteNow(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error) {
  OpenFile& f = files_[handle];
  size_t done;
  const int host = Transfer(Direction::kOut, f.file, const_cast<uint8_t*>(buffer), count,
                            f.regular ? f.position : FileSystem::kHere, &done);
  if (done < count && f.write_error == 0) f.write_error = host != 0 ? host : ENOSPC;
  if (host != 0) {
    // A full disk is a short count, as DOS reports it; anything else before the first
    // byte is a failure.
    if (done == 0 && !IsDiskFull(host)) return Refuse(error, TransferErrorFor(host), host);
    last_host_errno_ = host;
  }
  if (f.regular) {
    f.position += static_cast<int64_t>(done);
    f.size = std::max(f.size, f.position);
    f.host_size = std::max(f.host_size, f.position);
  }
  return static_cast<uint16_t>(done);
}

uint32_t Dos::Seek(uint16_t handle, uint8_t method, int32_t distance, uint16_t* error) {
  Set(error, 0);
  if (!Find(handle)) return Refuse(error, kInvalidHandle, 0);
  if (method > 2) return Refuse(error, kInvalidFunction, 0);
  if (int injected = Injected(DosCall::kSeek)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  OpenFile& f = files_[handle];
  int64_t target;
  if (method == 0) {
    target = static_cast<uint32_t>(distance);
  } else {
    int64_t base = 0;
    int host = 0;
    if (method == 1) {
      if (f.regular) {
        base = f.position;
      } else {
        host = fs_.Seek(f.file, 0, SEEK_CUR, &base);
      }
    } else {
      // The length as the host has it, or longer where this handle's writes still wait.
      HostStatus st;
      host = fs_.StatusOf(f.file, &st);
      base = f.regular ? std::max(f.size, st.size) : st.size;
    }
    if (host != 0) return Refuse(error, DosErrorFor(host), host);
    target = base + distance;
  }
  if (target < 0 || target > int64_t{UINT32_MAX}) {
    return Refuse(error, kSeekError, EINVAL);
  }
  if (f.regular) {
    f.position = target;
  } else if (int64_t ignored; int host = fs_.Seek(f.file, target, SEEK_SET, &ignored)) {
    return Refuse(error, DosErrorFor(host), host);
  }
  return static_cast<uint32_t>(target);
}

void Dos::FreeSpace(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                    uint16_t* bytes_per_sector, uint16_t* total_clusters) {
  constexpr uint8_t kCurrent = 0, kDriveC = 3;
  if (drive != kCurrent && drive != kDriveC) {
    Set(sectors_per_cluster, 0xFFFF);
    return;
  }
  uint64_t free_bytes = 0, total_bytes = 0;
  int host = Injected(DosCall::kFreeSpace);
  if (host == 0) host = fs_.FreeSpace("", &free_bytes, &total_bytes);
  if (host != 0) {
    last_host_errno_ = host;
    Set(sectors_per_cluster, 0xFFFF);
    return;
  }
  if (simulated_free_bytes) {
    free_bytes = *simulated_free_bytes;
    total_bytes = std::max(total_bytes, free_bytes);
  }
  constexpr uint64_t kSector = 512, kMaxClusters = 65535;
  uint64_t sectors = 1;
  while (sectors < 128 && free_bytes / (kSector * sectors) > kMaxClusters) sectors *= 2;
  const uint64_t cluster = kSector * sectors;
  Set(sectors_per_cluster, static_cast<uint16_t>(sectors));
  Set(free_clusters, static_cast<uint16_t>(std::min(free_bytes / cluster, kMaxClusters)));
  Set(bytes_per_sector, static_cast<uint16_t>(kSector));
  Set(total_clusters, static_cast<uint16_t>(std::min(total_bytes / cluster, kMaxClusters)));
}

}  // namespace mode13
