// SPDX-License-Identifier: GPL-3.0-or-later
// The language runtime's numbered files (OPEN ... AS #n), over the DOS services.
//
// Failures raise RuntimeError with the runtime's codes, mapped from the host error behind
// them: 53 file not found, 76 path not found, 70 permission denied, 75 path/file access
// error (a directory where a file was wanted), 61 disk full (also a write that stores fewer
// bytes than asked), 64 bad file name, 67 too many files, 57 device I/O error,
// 52 bad file number, 54 bad file mode, 55 file already open, 68 device unavailable; a
// failure with no counterpart takes 51, which the converter's own table shows with its
// default message.
//
// The files are unbuffered on purpose: each read is one DOS read (a few for more than
// 65535 bytes), so the DOS position of a file's handle always stands right after the
// bytes delivered, and code that reads on through the handle itself (FILEATTR) continues
// exactly there; the numbered file in turn continues wherever the handle was left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mode13 {

class Dos;

class NumberedFiles {
 public:
  static constexpr int kMaxNumber = 255;
  explicit NumberedFiles(Dos& dos) : dos_(dos) {}
  ~NumberedFiles();

  // OPEN name FOR BINARY ACCESS READ AS #number: a byte stream, read-only. A number
  // outside 1..255 is error 52, one already open 55; an empty name or one with a NUL
  // byte or a wildcard ("*", "?") is error 64. A name that is no plain file on the host (a
  // FIFO, a device) is error 54.
  void OpenRead(int number, std::string_view name);
  // OPEN name FOR OUTPUT AS #number: created, or an existing file cut to length 0.
  void OpenWrite(int number, std::string_view name);
  // Up to count bytes from the current position; fewer (possibly none) at the end of the
  // file, which is not an error but sets the end-of-file condition.
  std::string Read(int number, size_t count);
  // True when the most recent read delivered fewer bytes than asked.
  bool Eof(int number) const;
  // All the bytes, or error 61. Reading a file opened for output, or writing one opened
  // for reading, is error 54.
  void Write(int number, std::string_view bytes);
  // CLOSE #number: a number that is not open is nothing to do; one outside 1..255 is 52.
  void Close(int number);
  // CLOSE with no number: every open numbered file (the first failure is raised after
  // all are closed).
  void CloseAll();
  // FILEATTR(number, 2): the DOS handle underneath. Eof and Handle raise 52 for a number
  // that is not open.
  uint16_t Handle(int number) const;
  bool IsOpen(int number) const;

  // The run-time error for a failure of the DOS services with this host errno and DOS code.
  static int ErrorFor(int host_errno, uint16_t dos_error);

 private:
  struct Slot {
    uint16_t handle = 0;
    bool writable = false;
    bool eof = false;
  };
  const Slot& Open(int number) const;
  Slot& Open(int number);
  // Checks the number and the name of a file about to be opened.
  void CheckNew(int number, std::string_view name) const;
  // Raises the run-time error for the DOS services' last failure.
  [[noreturn]] void Raise(uint16_t dos_error) const;

  Dos& dos_;
  Slot slots_[kMaxNumber + 1];
};

}  // namespace mode13
