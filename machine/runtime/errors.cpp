// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/runtime/errors.h"

namespace mode13 {

// Turns the events that stop a program into C++ exceptions, and run-time error numbers into their
// message text. The raising functions build the exception and throw it, so none of them returns,
// and control passes to the nearest handler up the stack for that type. RuntimeError derives from
// std::exception, but InputEnded and Interrupted are plain structs, which a handler for
// std::exception does not catch.
void RaiseRuntimeError(PcFault fault) {
  // Only kModeUnavailable gives 5. Any other fault, including one added to PcFault later, is
  // reported as 7.
  throw RuntimeError(fault == PcFault::kModeUnavailable ? error_code::kIllegalFunctionCall
                                                        : error_code::kOutOfMemory);
}

void RaiseInputEnded() {
  throw InputEnded{};
}

void RaiseInterrupted(int signal) {
  throw Interrupted{signal};
}

std::terminate_handler SetTerminateHandler(std::terminate_handler handler) {
  return std::set_terminate(handler);
}

// Each result is a string literal, so the pointer stays valid for the whole run and the caller
// must not free it.
const char* RuntimeErrorName(int code) {
  switch (code) {
    case error_code::kIllegalFunctionCall:
      return "Illegal function call";
    case error_code::kOverflow:
      return "Overflow";
    case error_code::kOutOfMemory:
      return "Out of memory";
    case error_code::kSubscriptOutOfRange:
      return "Subscript out of range";
    case error_code::kDivisionByZero:
      return "Division by zero";
    case error_code::kTypeMismatch:
      return "Type mismatch";
    case error_code::kOutOfStringSpace:
      return "Out of string space";
    case error_code::kDeviceFault:
      return "Device fault";
    case error_code::kInternalError:
      return "Internal error";
    case error_code::kBadFileNumber:
      return "Bad file name or number";
    case error_code::kFileNotFound:
      return "File not found";
    case error_code::kBadFileMode:
      return "Bad file mode";
    case error_code::kFileAlreadyOpen:
      return "File already open";
    case error_code::kDeviceIoError:
      return "Device I/O error";
    case error_code::kFileAlreadyExists:
      return "File already exists";
    case error_code::kDiskFull:
      return "Disk full";
    case error_code::kInputPastEnd:
      return "Input past end of file";
    case error_code::kBadFileName:
      return "Bad file name";
    case error_code::kTooManyFiles:
      return "Too many files";
    case error_code::kDeviceUnavailable:
      return "Device unavailable";
    case error_code::kPermissionDenied:
      return "Permission denied";
    case error_code::kDiskNotReady:
      return "Disk not ready";
    case error_code::kDiskMediaError:
      return "Disk-media error";
    case error_code::kPathFileAccessError:
      return "Path/File access error";
    case error_code::kPathNotFound:
      return "Path not found";
    // A number without a case still gets a text and never null: 53 gives "File not found", 10 ends
    // here.
    default:
      return "Unprintable error";
  }
}

}  // namespace mode13
