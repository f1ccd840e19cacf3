// The ways control leaves the converter's code other than by returning.
#pragma once

#include <exception>
#include <string>

namespace mode13 {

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

// The text of a run-time error as the runtime itself reports it when nothing traps it.
const char* RuntimeErrorName(int code);

}  // namespace mode13
