// SPDX-License-Identifier: GPL-3.0-or-later
#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace bld2png {
namespace {

std::string Problem(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The temporary files of the outputs being written, for the signal handler: plain arrays, as
// a handler may touch nothing else.
constexpr int kMostTemporaries = 4;
char temporaries[kMostTemporaries][4096];

void RemoveAndRaise(int signal_number) {
  for (auto& name : temporaries) {
    if (name[0]) unlink(name);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t block;
    sigemptyset(&block);
    for (int signal_number : kStopSignals) sigaddset(&block, signal_number);
    sigprocmask(SIG_BLOCK, &block, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// One output on its way: its temporary file, and once placed, what it is on disk.
struct Aside {
  std::string temporary;
  bool placed = false;
  dev_t device = 0;
  ino_t inode = 0;
  int slot = -1;
};

void Forget(Aside& aside) {
  if (aside.slot >= 0) temporaries[aside.slot][0] = '\0';
  aside.slot = -1;
}

void Discard(Aside& aside) {
  SignalsHeld held;
  if (!aside.placed && !aside.temporary.empty()) unlink(aside.temporary.c_str());
  Forget(aside);
}

bool WriteAside(const Output& output, int slot, Aside* aside, std::string* fault) {
  namespace fs = std::filesystem;
  const fs::path target(output.path);
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd;
  {
    SignalsHeld held;
    fd = mkstemp(name.data());
    if (fd >= 0) {
      aside->temporary = name;
      aside->slot = slot;
      std::snprintf(temporaries[slot], sizeof temporaries[slot], "%s", name.c_str());
    }
  }
  if (fd < 0) {
    *fault = output.path + ": " + Problem("cannot create a file in " + directory.string());
    return false;
  }
  auto fail = [&](const char* what) {
    *fault = output.path + ": " + Problem(what);
    close(fd);
    Discard(*aside);
    return false;
  };
  // Readable by all the umask allows, as a file made afresh would be.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return fail("cannot set permissions");
  size_t done = 0;
  while (done < output.bytes.size()) {
    const ssize_t wrote = write(fd, output.bytes.data() + done, output.bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail("write failed");
    done += static_cast<size_t>(wrote);
  }
  struct stat written {};
  if (fsync(fd) != 0 && errno != EINVAL) return fail("write failed");
  if (fstat(fd, &written) != 0) return fail("write failed");
  aside->device = written.st_dev;
  aside->inode = written.st_ino;
  if (close(fd) != 0) {
    *fault = output.path + ": " + Problem("write failed");
    Discard(*aside);
    return false;
  }
  return true;
}

bool Place(const Output& output, bool replace, Aside* aside, std::string* fault) {
  SignalsHeld held;
  int placed;
  if (replace) {
    placed = rename(aside->temporary.c_str(), output.path.c_str());
  } else {
    placed = renameat2(AT_FDCWD, aside->temporary.c_str(), AT_FDCWD, output.path.c_str(),
                       RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link fails just as surely when
      // the name is taken.
      placed = link(aside->temporary.c_str(), output.path.c_str());
      if (placed == 0) unlink(aside->temporary.c_str());
    }
  }
  if (placed != 0) {
    *fault = output.path + ": " +
             (errno == EEXIST ? std::string("appeared while it was being written; left alone")
                              : Problem("cannot be put in place"));
    return false;
  }
  aside->placed = true;
  Forget(*aside);
  return true;
}

// Removes a file this call placed, if the name still holds that very file.
void TakeBack(const Output& output, const Aside& aside) {
  struct stat now {};
  if (lstat(output.path.c_str(), &now) == 0 && now.st_dev == aside.device &&
      now.st_ino == aside.inode) {
    unlink(output.path.c_str());
  }
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* fault) {
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    *fault = Problem("cannot be opened");
    return false;
  }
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
    const ssize_t got = read(fd_, bytes->data() + done, bytes->size() - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      *fault = Problem("read failed");
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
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
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) return true;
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
  if (outputs.size() > kMostTemporaries) {
    *fault = "too many files at once";
    return false;
  }
  for (const Output& output : outputs) {
    if (!OutputNameFree(output.path, replace, fault)) return false;
  }
  std::vector<Aside> asides(outputs.size());
  // Files placed over others are left: what they replaced is gone, and each is whole.
  auto give_up = [&]() {
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (asides[k].placed) {
        if (!replace) TakeBack(outputs[k], asides[k]);
      } else {
        Discard(asides[k]);
      }
    }
    return false;
  };
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!WriteAside(outputs[i], static_cast<int>(i), &asides[i], fault)) return give_up();
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!Place(outputs[i], replace, &asides[i], fault)) return give_up();
  }
  return true;
}

void RemoveTemporariesOnSignal() {
  for (int signal_number : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = RemoveAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace bld2png
