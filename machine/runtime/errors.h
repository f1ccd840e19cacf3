// SPDX-License-Identifier: GPL-3.0-or-later
// The ways control leaves the converter's code other than by returning.
#pragma once

#include <exception>
#include <string>

#include "machine/pc/faults.h"

namespace mode13 {

// The numbers of the run-time errors the console and file layer raises.
namespace error_code {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kSubscriptOutOfRange = 9;
constexpr int kDivisionByZero = 11;
constexpr int kTypeMismatch = 13;
constexpr int kOutOfStringSpace = 14;
constexpr int kDeviceFault = 25;
constexpr int kInternalError = 51;
constexpr int kBadFileNumber = 52;  // bad file name or number
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
}  // namespace error_code

// A numbered run-time error of the language runtime's console and file layer
// (5 illegal function call, 53 file not found, 61 disk full, ...).
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int code) : code_(code), what_("run-time error " + std::to_string(code)) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  std::string what_;
};

// Raises the run-time error the runtime reports for a request the PC refused: 5 (illegal
// function call) for a video mode, 7 (out of memory) for a far-heap block.
[[noreturn]] void RaiseRuntimeError(PcFault fault);

// The program has ended (DOS terminate): unwinds to the entry with the exit status.
struct ProgramEnd {
  int status;
};

// The keys ran out while the program waited for one (piped or scripted input).
struct InputEnded {};

// The user or the system asked the program to stop (Ctrl-C, SIGTERM, hang-up).
struct Interrupted {
  int signal;
};

// Throw InputEnded and Interrupted. A front-end module throws them through these, which are
// the program's own code: the program carries a C++ runtime of its own, apart from the
// module's, and an exception is best thrown by the runtime that catches it.
[[noreturn]] void RaiseInputEnded();
[[noreturn]] void RaiseInterrupted(int signal);

// Sets what the program's C++ runtime calls when an exception is not caught, as
// std::set_terminate does, and returns what it called before. A module's std::set_terminate
// sets its own runtime's, which the program's uncaught exceptions never reach.
std::terminate_handler SetTerminateHandler(std::terminate_handler handler);

// The text of a run-time error as the runtime itself reports it when nothing traps it.
const char* RuntimeErrorName(int code);

}  // namespace mode13
