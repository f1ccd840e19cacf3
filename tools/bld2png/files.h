// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whose size is checked before a byte is read, and writing one whole or not
// at all: made aside under a unique name in its directory and renamed into place, never
// replacing what is there unless asked, never written through a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/placing.h"

namespace bld2png {

// A file opened for reading whose size is known before a byte is read: only a regular
// file is taken (it is opened without waiting, so a FIFO cannot hold the call up).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with a sentence saying why the file cannot be read.
  bool Open(const std::string& path, std::string* fault);
  uint64_t size() const { return size_; }
  // All size() bytes; false when the file cannot be read or changes length meanwhile.
  bool ReadAll(std::vector<uint8_t>* bytes, std::string* fault);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Whether anything (a link included, even a dangling one) has this name, or the name
// cannot be looked at: an input is then opened, and the opening says why it fails.
bool Exists(const std::string& path);

// Whether a file may be placed under path: nothing has the name (mode13::tools::NameTaken),
// or replace is given and it holds a regular file or a link (never a device, FIFO or
// directory). False with a message naming the path.
bool OutputNameFree(const std::string& path, bool replace, std::string* fault);

using Output = mode13::tools::OutputFile;

// Writes every output aside, then puts them in place in order; an existing file of any of
// the names is replaced only with replace, else the call is refused before anything is
// written. When one cannot be placed, the ones already placed by this call under free names
// are taken back, so the outputs appear all together or not at all. False with a message
// naming the file.
bool PlaceAll(const std::vector<Output>& outputs, bool replace, std::string* fault);

// Removes the temporary files being written when the process is stopped by a signal.
void RemoveTemporariesOnSignal();

}  // namespace bld2png
