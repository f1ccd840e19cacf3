// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/runtime/files.h"

#include <algorithm>
#include <cerrno>

#include "machine/dos/dos.h"
#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

// DOS moves at most 65535 bytes a call.
constexpr size_t kMaxTransfer = 0xFFFF;

}  // namespace

// A destructor is noexcept by default, so an error escaping from CloseAll would end the program
// through std::terminate. CloseAll throws only after trying every number, so swallowing its error
// here skips no file.
NumberedFiles::~NumberedFiles() {
  try {
    CloseAll();
  } catch (const RuntimeError&) {
    // The program is ending; a failed close has no one left to tell.
  }
}

// The host errno decides whenever it is not 0, and the DOS code counts only otherwise: ENOSPC
// gives 61 whatever the DOS code. It uses no object state, so code without a numbered file can
// call it too.
int NumberedFiles::ErrorFor(int host_errno, uint16_t dos_error) {
  switch (host_errno) {
    case 0:
      break;  // DOS's own refusal: the DOS code decides
    case ENOENT:
      // The host reports ENOENT both for a missing file and for a missing directory on the way to
      // it; the DOS code tells 76 from 53.
      return dos_error == dos_error::kPathNotFound ? error_code::kPathNotFound
                                                   : error_code::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return error_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EAGAIN:  // a lock held by another process
      return error_code::kPermissionDenied;
    case EISDIR:
      return error_code::kPathFileAccessError;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return error_code::kDiskFull;
    case ENAMETOOLONG:
    case EILSEQ:
      return error_code::kBadFileName;
    case EMFILE:
    case ENFILE:
      return error_code::kTooManyFiles;
    case EIO:
      return error_code::kDeviceIoError;
    case ENXIO:
    case ENODEV:
      return error_code::kDeviceUnavailable;
    case EBADF:
      return error_code::kBadFileNumber;
    default:
      return error_code::kInternalError;
  }
  switch (dos_error) {
    case dos_error::kFileNotFound:
      return error_code::kFileNotFound;
    case dos_error::kPathNotFound:
      return error_code::kPathNotFound;
    case dos_error::kTooManyOpenFiles:
      return error_code::kTooManyFiles;
    case dos_error::kAccessDenied:
      return error_code::kPermissionDenied;
    case dos_error::kInvalidHandle:
      return error_code::kBadFileNumber;
    case dos_error::kInvalidAccessCode:
      return error_code::kBadFileMode;
    case dos_error::kInvalidDrive:
      return error_code::kDeviceUnavailable;
    case dos_error::kWriteFault:
    case dos_error::kReadFault:
    case dos_error::kGeneralFailure:
      return error_code::kDeviceIoError;
    case dos_error::kDiskFull:
      return error_code::kDiskFull;
    default:
      return error_code::kInternalError;
  }
}

// The errno is taken from the Dos object, not from the caller, so call this straight after the
// failing service.
void NumberedFiles::Raise(uint16_t dos_error) const {
  throw RuntimeError(ErrorFor(dos_.last_host_errno(), dos_error));
}

// Handle 0 marks a free slot. The range is tested first because the number indexes slots_, whose
// element 0 is never used.
bool NumberedFiles::IsOpen(int number) const {
  return number >= 1 && number <= kMaxNumber && slots_[number].handle != 0;
}

const NumberedFiles::Slot& NumberedFiles::Open(int number) const {
  if (!IsOpen(number)) throw RuntimeError(error_code::kBadFileNumber);
  return slots_[number];
}

NumberedFiles::Slot& NumberedFiles::Open(int number) {
  // Casting const away is sound because this overload runs only on a non-const object.
  return const_cast<Slot&>(static_cast<const NumberedFiles*>(this)->Open(number));
}

void NumberedFiles::CheckNew(int number, std::string_view name) const {
  if (number < 1 || number > kMaxNumber) throw RuntimeError(error_code::kBadFileNumber);
  if (slots_[number].handle != 0) throw RuntimeError(error_code::kFileAlreadyOpen);
  // The length 3 is needed because the literal starts with a NUL; without it the view would be
  // empty and match nothing.
  if (name.empty() || name.find_first_of(std::string_view("\0*?", 3)) != std::string_view::npos) {
    throw RuntimeError(error_code::kBadFileName);
  }
}

void NumberedFiles::OpenRead(int number, std::string_view name) {
  CheckNew(number, name);
  uint16_t error;
  constexpr uint8_t kReadOnly = 0;
  uint16_t handle = dos_.Open(name, kReadOnly, &error);
  if (error != 0) Raise(error);
  // A FIFO or a device may never end, or never begin: only plain files are read.
  if (!dos_.IsRegularFile(handle)) {
    // No slot holds this handle yet, so it must be closed here or no numbered file could ever
    // release it.
    dos_.Close(handle);
    throw RuntimeError(error_code::kBadFileMode);
  }
  slots_[number] = Slot{handle, false, false};
}

void NumberedFiles::OpenWrite(int number, std::string_view name) {
  // Must come before Create, which cuts an existing file: a bad or already open number is refused
  // with the file untouched.
  CheckNew(number, name);
  uint16_t error;
  uint16_t handle = dos_.Create(name, 0, &error);
  if (error != 0) Raise(error);
  // The slot is filled only after success, so a failed open leaves the number free.
  slots_[number] = Slot{handle, true, false};
}

std::string NumberedFiles::Read(int number, size_t count) {
  Slot& slot = Open(number);
  if (slot.writable) throw RuntimeError(error_code::kBadFileMode);
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    // A count of 70000 is read as 65535 bytes and then 4465.
    const auto chunk = static_cast<uint16_t>(std::min(count - done, kMaxTransfer));
    uint16_t error;
    uint16_t n =
        dos_.Read(slot.handle, reinterpret_cast<uint8_t*>(bytes.data() + done), chunk, &error);
    if (error != 0) Raise(error);
    done += n;
    if (n < chunk) break;
  }
  bytes.resize(done);
  // Reading exactly the bytes that remain leaves this false; the next read of at least one byte
  // comes back empty and sets it. A count of 0 clears it.
  slot.eof = done < count;
  return bytes;
}

bool NumberedFiles::Eof(int number) const {
  return Open(number).eof;
}

void NumberedFiles::Write(int number, std::string_view bytes) {
  Slot& slot = Open(number);
  if (!slot.writable) throw RuntimeError(error_code::kBadFileMode);
  // Nothing to write asks nothing of DOS, whose write of 0 bytes would cut the file.
  size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<uint16_t>(std::min(bytes.size() - done, kMaxTransfer));
    uint16_t error;
    uint16_t n = dos_.Write(slot.handle, reinterpret_cast<const uint8_t*>(bytes.data() + done),
                            chunk, &error);
    if (error != 0) Raise(error);
    // A short write without an error code means the disk is full. The bytes stored before it stay
    // in the file.
    if (n < chunk) throw RuntimeError(error_code::kDiskFull);
    done += n;
  }
}

void NumberedFiles::Close(int number) {
  if (number < 1 || number > kMaxNumber) throw RuntimeError(error_code::kBadFileNumber);
  Slot& slot = slots_[number];
  if (slot.handle == 0) return;
  uint16_t handle = slot.handle;
  // The slot is freed before DOS is asked to close, so even a failing close leaves the number
  // reusable and the handle is not closed twice.
  slot = Slot{};
  if (uint16_t error = dos_.Close(handle); error != 0) Raise(error);
}

void NumberedFiles::CloseAll() {
  int first_error = 0;
  for (int number = 1; number <= kMaxNumber; ++number) {
    try {
      Close(number);
    } catch (const RuntimeError& e) {
      // Only the first code is kept: if 3 fails with 57 and 8 with 61, the caller gets 57.
      if (first_error == 0) first_error = e.code();
    }
  }
  if (first_error != 0) throw RuntimeError(first_error);
}

// The slot still owns the handle, and Close will close it.
uint16_t NumberedFiles::Handle(int number) const {
  return Open(number).handle;
}

}  // namespace mode13
