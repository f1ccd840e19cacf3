// The language runtime's numbered files (OPEN ... AS #n), over the DOS services.
//
// Failures raise RuntimeError with the runtime's codes, mapped from the host error behind
// them: 53 file not found, 76 path not found, 70 permission denied, 75 path/file access
// error (a directory where a file was wanted), 61 disk full (also a write that stores fewer
// bytes than asked), 64 bad file name, 67 too many files, 57 device I/O error,
// 52 bad file number, 54 bad file mode; a failure with no counterpart takes 51, which the
// converter's own table shows with its default message.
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

  // OPEN name FOR BINARY ACCESS READ AS #number: a byte stream, read-only.
  void OpenRead(int number, std::string_view name);
  // OPEN name FOR OUTPUT AS #number: created, or an existing file cut to length 0.
  void OpenWrite(int number, std::string_view name);
  // Up to count bytes from the current position; fewer (possibly none) at the end of the
  // file, which is not an error but sets the end-of-file condition.
  std::string Read(int number, size_t count);
  // True when the most recent read delivered fewer bytes than asked.
  bool Eof(int number) const;
  // All the bytes, or error 61.
  void Write(int number, std::string_view bytes);
  void Close(int number);
  // CLOSE with no number: every open numbered file.
  void CloseAll();
  // FILEATTR(number, 2): the DOS handle underneath.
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

  Dos& dos_;
  Slot slots_[kMaxNumber + 1];
};

}  // namespace mode13
