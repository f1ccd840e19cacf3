// SPDX-License-Identifier: GPL-3.0-or-later
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bld2png {
namespace {

// errno is read here, so this has to come straight after the failed system call; another call in
// between could change the reason reported.
std::string Problem(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* fault) {
  // O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one. The descriptor
  // stays in fd_ even when a check below refuses the file; the destructor closes it.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    *fault = Problem("cannot be opened");
    return false;
  }
  // The open descriptor is examined, not the path, so the size and type belong to the file that
  // ReadAll reads, even if the name is given to another file meanwhile.
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    *fault = Problem("cannot be read");
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *fault = S_ISDIR(status.st_mode) ? "a directory, not a file" : "not a regular file";
    return false;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  return true;
}

bool InputFile::ReadAll(std::vector<uint8_t>* bytes, std::string* fault) {
  bytes->resize(size_);
  size_t done = 0;
  while (done < bytes->size()) {
    // One read may give fewer bytes than asked for, so the loop carries on from done until the
    // buffer is full or the file ends.
    const ssize_t got = read(fd_, bytes->data() + done, bytes->size() - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      *fault = Problem("read failed");
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // One byte more is asked for to notice growth. With a size of 10, a file cut to 8 leaves done at
  // 8, and one grown to 12 makes this read return 1; both are refused.
  uint8_t more;
  if (done != bytes->size() || read(fd_, &more, 1) != 0) {
    *fault = "changed length while it was read";
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool OutputNameFree(const std::string& path, bool replace, std::string* fault) {
  if (!mode13::tools::NameTaken(path)) return true;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return true;  // gone meanwhile
  if (!replace) {
    *fault = path + ": exists; kept (--force replaces it)";
    return false;
  }
  // A file or a link may be replaced; a device, FIFO, socket or directory of the name is
  // something else's, even when asked.
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    *fault = path + ": not a regular file; left alone";
    return false;
  }
  return true;
}

bool PlaceAll(const std::vector<Output>& outputs, bool replace, std::string* fault) {
  for (const Output& output : outputs) {
    if (!OutputNameFree(output.path, replace, fault)) return false;
  }
  if (const auto failed = mode13::tools::PlaceFiles(outputs, replace)) {
    *fault = outputs[failed->output].path + ": " + failed->problem;
    return false;
  }
  return true;
}

void RemoveTemporariesOnSignal() {
  mode13::tools::RemoveAsideFilesOnSignal();
}

}  // namespace bld2png
