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
#include "rules/text.h"

namespace mode13 {

namespace {

using namespace dos_error;

// Callers may pass null for an output they do not need, so results and error codes are stored
// through here.
void Set(uint16_t* out, uint16_t value) {
  if (out != nullptr) *out = value;
}

// Write and WriteNow use this to turn a failure into a short count with no DOS error. A file grown
// past its limit (EFBIG) or a used-up quota (EDQUOT) counts as a full disk too.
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
    // Open relies on this mapping: when the opened name proves to be a directory it refuses with
    // EISDIR, which becomes error 5 here.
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

}  // namespace

// The handles go first. A file that is both open and held stays open on the host through CloseAll,
// because InUse still finds it in held_, and LetGo then closes it exactly once.
Dos::~Dos() {
  CloseAll();
  while (!held_.empty()) LetGo(held_.back());
}

// Each failure overwrites the errno of the one before it, and a host_errno of 0 marks a refusal
// that DOS made itself. Success does not reset the value, so it means something only after a
// failure or a short count.
uint16_t Dos::Fail(uint16_t dos_error, int host_errno) {
  last_host_errno_ = host_errno;
  return dos_error;
}

// The 0 it returns lets a caller end with a single return statement. For Create and Open 0 cannot
// be mistaken for a handle, since handles start at 5; for Read, Write and Seek 0 is also a good
// result, so only *error tells the two apart.
uint16_t Dos::Refuse(uint16_t* error, uint16_t dos_error, int host_errno) {
  Set(error, Fail(dos_error, host_errno));
  return 0;
}

// Checks the range before indexing files_, so every handle a program passes in must come through
// here first. A negative file number marks a free slot.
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

// Finds a slot but does not reserve it: the slot is taken only when Adopt stores a file number in
// it. A create or open that fails in between therefore has no slot to give back.
int Dos::FreeHandle() const {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].file < 0) return h;
  }
  return -1;
}

// Does not write out gathered bytes, so callers run Settle with kClose first; that also makes
// write_error final before it is handed to aside.
int Dos::Release(OpenFile& f) {
  const int file = f.file;
  if (aside != nullptr) aside->Closed(static_cast<uint16_t>(&f - files_.data()), f.write_error);
  // The slot is emptied before InUse looks, or the handle would find itself and the host file
  // would never be closed. The handle is free from here on even if the host's close fails.
  f = OpenFile{};
  return InUse(file) ? 0 : fs_.Close(file);
}

// Several handles and a held name can share one host file number, because OpenHeld adopts the
// number it is given. The number may be closed only when the last of them is gone.
bool Dos::InUse(int file) const {
  for (const OpenFile& f : files_) {
    if (f.file == file) return true;
  }
  for (const HeldFile& held : held_) {
    if (held.file == file) return true;
  }
  return false;
}

void Dos::CloseAll() {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (files_[h].file < 0) continue;
    Settle(DosCall::kClose, h);
    Release(files_[h]);
  }
}

// Both sides are resolved host paths, so different spellings of one name find the same entry. The
// pointer leads into held_ and is no longer valid once Hold or LetGo changes that vector.
Dos::HeldFile* Dos::HeldAt(std::string_view name) {
  if (held_.empty()) return nullptr;
  const ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCompare);
  if (resolved.error != 0) return nullptr;
  for (HeldFile& held : held_) {
    if (rules::EqualIgnoringAsciiCase(held.target, resolved.path)) return &held;
  }
  return nullptr;
}

// The file number is copied out first because erasing the entry leaves the reference pointing at
// something else. The erase must come before InUse, which would otherwise count this entry as a
// user.
void Dos::LetGo(HeldFile& held) {
  const int file = held.file;
  held_.erase(held_.begin() + (&held - held_.data()));
  if (!InUse(file)) fs_.Close(file);
}

// Keeps the handle's host file reachable under the name after the handle is closed: Release sees
// the entry in held_ and leaves the file open. One name holds one file, so a different file
// already held under it is let go, while the same file again changes nothing.
void Dos::Hold(uint16_t handle, std::string_view name) {
  const OpenFile* f = Find(handle);
  if (f == nullptr) return;
  if (HeldFile* held = HeldAt(name)) {
    if (held->file == f->file) return;
    LetGo(*held);
  }
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCompare);
  if (resolved.error != 0) return;
  held_.push_back(HeldFile{std::move(resolved.path), f->file, f->writable});
}

int Dos::StatusOf(uint16_t handle, HostStatus* status) {
  const OpenFile* f = Find(handle);
  if (f == nullptr) return EBADF;
  // Bytes still gathered for this handle have not reached the host, and the size reported would
  // lack them.
  if (gathering_.handle() == handle) Flush();
  return fs_.StatusOf(f->file, status);
}

int Dos::HeldStatus(std::string_view name, HostStatus* status) {
  const HeldFile* held = HeldAt(name);
  if (held == nullptr) return ENOENT;
  // Bytes still gathered for the file belong to what it holds.
  Flush();
  return fs_.StatusOf(held->file, status);
}

std::string Dos::Resolve(std::string_view name, uint16_t* error, bool any_case) const {
  ResolvedName resolved =
      ResolveDosName(fs_, name, any_case ? NamePurpose::kCompare : NamePurpose::kFind);
  Set(error, resolved.error);
  return std::move(resolved.path);
}

// Gives an empty string for a name that does not resolve, so the caller learns that it failed but
// not which DOS error it was.
std::string Dos::HostPathOf(std::string_view dos_name, bool any_case) {
  uint16_t error = 0;
  std::string path = Resolve(dos_name, &error, any_case);
  return error == 0 ? path : std::string();
}

// Has to run before the host call it is named for, so that gathered writes and the block read
// ahead never disagree with what that call sees or changes. With joins set, the gathered run is
// left in place because the new bytes are added to it.
void Dos::Settle(DosCall call, int handle, bool joins) {
  switch (call) {
    case DosCall::kCreate:
    case DosCall::kOpen:
      // A file opened anew may be one that waits for bytes or that was read ahead.
      Flush();
      read_ahead_.Forget();
      break;
    case DosCall::kClose:
      if (gathering_.handle() == handle) Flush();
      read_ahead_.Closed(handle);
      break;
    case DosCall::kRead:
      // A host read of a file sees the bytes written to it through any handle.
      if (const int held = gathering_.handle(); held >= 0 && SameFile(held, handle)) Flush();
      break;
    case DosCall::kWrite:
      // A write makes stale only a block of its own file (through whichever handle): the
      // picture's block stays while its rows are written to the work file.
      if (const int ahead = read_ahead_.handle(); ahead >= 0 && SameFile(ahead, handle)) {
        read_ahead_.Forget();
      }
      if (!joins) Flush();
      break;
    case DosCall::kSeek:
    case DosCall::kFreeSpace:
      break;
  }
}

// Two handles opened separately on one file have different file numbers, so device and inode are
// compared rather than the numbers.
bool Dos::SameFile(int a, int b) const {
  const OpenFile& p = files_[a];
  const OpenFile& f = files_[b];
  return a == b || (p.device == f.device && p.inode == f.inode);
}

void Dos::Flush() {
  const int held = gathering_.handle();
  if (held < 0) return;
  OpenFile& f = files_[held];
  const WriteGathering::Flushed flushed = gathering_.Flush(*this, f.host_size);
  // The program was already told that these bytes were written, so a failure now cannot be
  // returned to it. It stays with the handle, the first one winning, until WriteError is asked or
  // the handle is closed.
  if (flushed.error != 0) {
    last_host_errno_ = flushed.error;
    if (f.write_error == 0) f.write_error = flushed.error;
  }
  f.host_size = flushed.host_size;
}

int Dos::WriteAt(int handle, const uint8_t* bytes, size_t count, int64_t position, size_t* done) {
  // Transfer has one buffer parameter for both directions; going out it only reads from it, which
  // is what makes the const_cast sound.
  return Transfer(Direction::kOut, files_[handle].file, const_cast<uint8_t*>(bytes), count,
                  position, done);
}

int Dos::Lengthen(int handle, int64_t length) {
  const OpenFile& f = files_[handle];
  return fs_.Extend(f.file, f.host_size, length);
}

int Dos::ReadBlock(int handle, uint8_t* into, size_t count, int64_t position, size_t* got) {
  // Brings the host's file up to date before the block is read. This can also raise host_size,
  // which is why it is used as the known end only afterwards.
  Settle(DosCall::kRead, handle);
  const OpenFile& f = files_[handle];
  return Transfer(Direction::kIn, f.file, into, count, position, got, f.host_size);
}

// Repeats the host call until count bytes have moved, nothing more comes, or an error occurs. On
// an error *done still tells how many bytes went before it, and callers must look at both. A
// result of 0 with *done below count means the end of the file, or a write that stopped making
// progress.
int Dos::Transfer(Direction direction, int file, uint8_t* buffer, size_t count, int64_t position,
                  size_t* done, int64_t known_end) {
  *done = 0;
  while (*done < count) {
    // With kHere the host keeps the position and moves it itself; otherwise the bytes already
    // moved are added. After 60 of 100 bytes from position 1000, the next call asks for 40 at
    // 1060.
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
  // Either bit is enough to refuse: attribute 0x11 (directory and read-only) is denied, while 0x01
  // alone goes on to create a file.
  if (attribute & (kVolumeLabel | kDirectory)) return Refuse(error, kAccessDenied, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (resolved.error != 0) return Refuse(error, resolved.error, resolved.host_errno);
  std::string path = std::move(resolved.path);
  // A new file under a held name is another file: the one held is let go.
  if (HeldFile* held = HeldAt(name)) LetGo(*held);

  HostStatus st;
  // A failing Status, as for a name that does not exist yet, is no reason to refuse; creation goes
  // on and reports its own error.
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
    // aside may answer with another path to create, with a file it has already opened (then file
    // is not negative and the host's create is skipped), or with an empty path and the errno in
    // host.
    path = aside->Creating(fs_, path, static_cast<uint16_t>(handle), &host, &file);
    if (path.empty())
      return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  if (int host = file >= 0 ? 0 : fs_.Create(path, (attribute & 1) != 0, &file); host != 0) {
    // Creating was already told of this handle, so aside is told that it is finished with,
    // although no file was adopted.
    if (aside != nullptr) aside->Closed(static_cast<uint16_t>(handle), 0);
    // The directories were all there a moment ago; one gone now is still a missing path.
    return Refuse(error, host == ENOENT ? kPathNotFound : DosErrorFor(host), host);
  }
  // Access 2 is read and write, also when attribute bit 0 asked for a read-only file: the creating
  // handle can still fill it, and the attribute counts from the next open.
  Adopt(handle, file, 2);
  return static_cast<uint16_t>(handle);
}

// Creates a temporary file in the directory where the name would lie and returns its host path in
// *path. Because the directory is the same, Place can later give it the final name by a rename,
// which cannot cross file systems.
uint16_t Dos::CreateBeside(std::string_view name, std::string* path, uint16_t* error) {
  Set(error, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  ResolvedName resolved = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (resolved.error != 0) return Refuse(error, resolved.error, resolved.host_errno);
  const std::string& target = resolved.path;
  const size_t slash = target.find_last_of('/');
  // A target of "/A.RAW" gives "/", "work/A.RAW" gives "work", and "A.RAW" gives an empty string.
  // The root needs its own case because cutting at position 0 would leave nothing.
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

// Returns an errno, not a DOS error. When the name lookup failed without a host errno one is
// chosen: ENOENT for a missing path, EINVAL for anything else, such as a drive that does not
// exist.
int Dos::Place(const std::string& path, std::string_view name, bool replace) {
  const ResolvedName target = ResolveDosName(fs_, name, NamePurpose::kCreate);
  if (target.error != 0) {
    if (target.host_errno != 0) return target.host_errno;
    return target.error == kPathNotFound ? ENOENT : EINVAL;
  }
  return replace ? fs_.Rename(path, target.path) : fs_.RenameNoReplace(path, target.path);
}

// The gathered bytes are written out first, since until then it is not known whether they can be
// stored. Asking does not clear the error.
int Dos::WriteError(uint16_t handle) {
  if (!Find(handle)) return EBADF;
  if (gathering_.handle() == handle) Flush();
  return files_[handle].write_error;
}

int Dos::Remove(const std::string& path) {
  return fs_.Remove(path);
}

uint16_t Dos::Open(std::string_view name, uint8_t mode, uint16_t* error) {
  Set(error, 0);
  // The low two bits are the access and the rest is dropped: mode 42h gives access 2, read and
  // write.
  const int access = mode & 3;
  if (access == 3) return Refuse(error, kInvalidAccessCode, 0);
  int handle = FreeHandle();
  if (handle < 0) return Refuse(error, kTooManyOpenFiles, 0);
  // Held names come before the lookup on disk, so the program gets the file that was kept even if
  // the path now leads elsewhere or to nothing.
  if (const HeldFile* held = HeldAt(name)) return OpenHeld(*held, handle, access, error);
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
  // The checks are made on the opened file, not on the path, so they concern the very file the
  // handle will use. From here on a refusal must close it again.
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

uint16_t Dos::OpenHeld(const HeldFile& held, int handle, int access, uint16_t* error) {
  if (int injected = Injected(DosCall::kOpen)) {
    return Refuse(error, DosErrorFor(injected), injected);
  }
  Settle(DosCall::kOpen, handle);
  // Made read-only since, or held for reading only: denied as an open by name would be.
  HostStatus st;
  if (int host = fs_.StatusOf(held.file, &st); host != 0) {
    return Refuse(error, DosErrorFor(host), host);
  }
  if (access != 0 && (ReadOnlyFile(st) || !held.writable)) {
    return Refuse(error, kAccessDenied, EACCES);
  }
  // The handle shares the held file number instead of opening the file again. For a regular file
  // each handle keeps its own position, so users of the same number do not move each other.
  Adopt(handle, held.file, access);
  return static_cast<uint16_t>(handle);
}

// Resetting the slot clears the position and the write error of its former user. If the status
// cannot be had, the handle still works but counts as not regular: the host keeps its position and
// its writes are not gathered.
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
      f.gathers = f.writable;
      // The two lengths start equal and part when writes are gathered: size counts bytes still
      // waiting, host_size only what the host has. With 200 bytes waiting at the end of a
      // 1000-byte file they are 1200 and 1000.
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
  // When the block read ahead serves the request no host read is made here, and only the position
  // moves. Otherwise the read goes to the host below.
  if (uint16_t ahead = 0;
      read_ahead_.Read(*this, handle, f.regular, f.position, f.size, buffer, count, &ahead)) {
    f.position += ahead;
    return ahead;
  }
  Settle(DosCall::kRead, handle);
  size_t done;
  const int host =
      Transfer(Direction::kIn, f.file, buffer, count, f.regular ? f.position : FileSystem::kHere,
               &done, f.regular ? f.host_size : -1);
  if (host != 0) {
    if (done == 0) return Refuse(error, TransferErrorFor(host), host);
    // Error stays 0 here because the count is not zero. If the trouble lasts, the next read starts
    // at it and, moving nothing, reports it.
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
  // Must come before the gathering: a write of 0 bytes is a request to set the file's length, not
  // an empty addition to a run.
  if (count == 0) return Cut(handle, error);
  OpenFile& f = files_[handle];
  // The decoder's row after row joins the run held at once; any other write is judged.
  const bool gathers = gather_writes && f.gathers;
  if (gathers && gathering_.Joined(handle, f.position, f.host_size, buffer, count)) {
    Settle(DosCall::kWrite, handle, true);
    f.position += count;
    return count;
  }
  const WriteGathering::Write write{
      handle, f.position, f.size, f.host_size, buffer, count, report == WriteReport::kCounted};
  WriteGathering::Verdict verdict;
  if (gathers) verdict = gathering_.Judge(write);
  // Settle stands between Judge and Take on purpose. Unless the write joins the run, the bytes
  // held so far are written out before Take starts with the new ones.
  Settle(DosCall::kWrite, handle, verdict.plan == WriteGathering::Plan::kJoin);
  if (verdict.plan != WriteGathering::Plan::kNow) {
    gathering_.Take(write, verdict);
    f.position += count;
    // Overwriting does not lengthen the file: 320 bytes at 500 in a file of 600 make the size 820,
    // but at 100 leave it at 600.
    f.size = std::max(f.size, f.position);
    return count;
  }
  return WriteNow(handle, buffer, count, error);
}

uint16_t Dos::Cut(uint16_t handle, uint16_t* error) {
  OpenFile& f = files_[handle];
  // Gathered bytes must reach the host before the cut; written afterwards they could lengthen the
  // file again. A block read ahead from this file is dropped as well.
  Settle(DosCall::kWrite, handle);
  int64_t here = f.position;
  int host = f.regular ? 0 : fs_.Seek(f.file, 0, SEEK_CUR, &here);
  if (host == 0) host = fs_.Truncate(f.file, here);
  if (host != 0) return Refuse(error, TransferErrorFor(host), host);
  f.size = f.host_size = here;
  return 0;
}

uint16_t Dos::WriteNow(uint16_t handle, const uint8_t* buffer, uint16_t count, uint16_t* error) {
  OpenFile& f = files_[handle];
  size_t done;
  const int host = Transfer(Direction::kOut, f.file, const_cast<uint8_t*>(buffer), count,
                            f.regular ? f.position : FileSystem::kHere, &done);
  // A transfer that stopped without an errno is recorded as ENOSPC, so every short write leaves a
  // write error behind. With 4096 bytes asked and 1024 stored, the caller gets 1024 and error 0,
  // and WriteError tells the rest.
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
    // The cast keeps distances above 2 GiB positive: -1 becomes 4294967295, the highest position
    // accepted below.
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
      // With 1000 bytes on the host and 200 more gathered by this handle, the end is 1200. Taking
      // the larger value also covers a file that grew through another handle.
      base = f.regular ? std::max(f.size, st.size) : st.size;
    }
    if (host != 0) return Refuse(error, DosErrorFor(host), host);
    target = base + distance;
  }
  // The sum is formed in 64 bits, so it cannot wrap before this test. From position 100 a distance
  // of -101 gives -1 and is refused, with the position unchanged.
  if (target < 0 || target > int64_t{UINT32_MAX}) {
    return Refuse(error, kSeekError, EINVAL);
  }
  if (f.regular) {
    // No host call is needed, since reads and writes of a regular file pass their position along.
    // A position past the end is accepted and does not change the file's length.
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
  // The host is asked even when a test supplies the free space, because the total still comes from
  // it; a failure here is reported in either case.
  if (host == 0) host = fs_.FreeSpace("", &free_bytes, &total_bytes);
  if (host != 0) {
    last_host_errno_ = host;
    Set(sectors_per_cluster, 0xFFFF);
    return;
  }
  if (simulated_free_bytes) {
    free_bytes = *simulated_free_bytes;
    // Keeps the total from falling below the free space when the simulated figure is larger than
    // the real disk.
    total_bytes = std::max(total_bytes, free_bytes);
  }
  constexpr uint64_t kSector = 512, kMaxClusters = 65535;
  uint64_t sectors = 1;
  while (sectors < 128 && free_bytes / (kSector * sectors) > kMaxClusters) sectors *= 2;
  // With 100,000,000 bytes free, 1 sector gives 195312 clusters and 2 give 97656, both too many; 4
  // give 48828, so the cluster is 2048 bytes. The total is not considered in the choice and may be
  // capped at 65535.
  const uint64_t cluster = kSector * sectors;
  Set(sectors_per_cluster, static_cast<uint16_t>(sectors));
  Set(free_clusters, static_cast<uint16_t>(std::min(free_bytes / cluster, kMaxClusters)));
  Set(bytes_per_sector, static_cast<uint16_t>(kSector));
  Set(total_clusters, static_cast<uint16_t>(std::min(total_bytes / cluster, kMaxClusters)));
}

}  // namespace mode13
