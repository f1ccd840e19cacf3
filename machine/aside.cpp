#include "machine/aside.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/dos.h"
#include "machine/errors.h"
#include "machine/files.h"

namespace mode13 {

namespace {

constexpr int kFileExists = 58;
constexpr int kDiskFull = 61;

// The signals that end a program at once unless someone handles them.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Temporary names as the signal handler sees them: a slot is in use while its flag is set.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
char g_slot_path[kSlots][kPathBytes];
volatile sig_atomic_t g_slot_used[kSlots];

// Removes every temporary file, then lets the signal end the program as it would have.
void RemoveAndEnd(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[i]) unlink(g_slot_path[i]);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);  // delivered as soon as the handler returns
  errno = saved;
}

// Takes over the ending signals nobody handles, so that their temporary files go with the
// program. A file-size limit reached is a full disk to the program, not its end.
void GuardSignals() {
  for (int signal : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) != 0) continue;
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  }
  struct sigaction now {};
  if (sigaction(SIGXFSZ, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
      now.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
}

int TakeSlot(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_slot_used[i]) {
      std::memcpy(g_slot_path[i], path.c_str(), path.size() + 1);
      g_slot_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) g_slot_used[slot] = 0;
}

// No signal ends the program while files are being put in place: it finds them all placed
// or none.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// DOS names ignore case: a file that came under the name in another case since it was
// expected is still the expected file's place.
bool SamePlace(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves from onto to unless to exists: 0 or the errno (EEXIST when the name is taken).
int PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the no-replace rename: a new link fails on an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace

AsideFiles::~AsideFiles() {
  Discard();
}

void AsideFiles::Expect(Dos& dos, std::string_view dos_name, Placing how) {
  uint16_t error = 0;
  std::string target = dos.Resolve(dos_name, &error);
  // A name DOS cannot resolve is refused by the create itself, with its own error.
  if (error != 0) return;
  File file;
  file.dos_name = std::string(dos_name);
  file.target = std::move(target);
  file.how = how;
  files_.push_back(std::move(file));
}

std::string AsideFiles::Creating(const std::string& path, uint16_t handle, int* host_errno) {
  *host_errno = 0;
  for (File& file : files_) {
    if (!SamePlace(file.target, path)) continue;
    if (file.temporary.empty()) {
      GuardSignals();
      // A hidden name of this process's own beside the file, new: never someone else's.
      const std::string stem =
          DirectoryOf(path) + "." + BaseOf(path) + "." + std::to_string(getpid()) + "-";
      for (unsigned n = 1;; ++n) {
        std::string candidate = stem + std::to_string(n) + ".tmp";
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
          close(fd);
          file.temporary = std::move(candidate);
          file.slot = TakeSlot(file.temporary);
          break;
        }
        if (errno != EEXIST) {
          *host_errno = errno;
          return "";
        }
      }
    }
    file.handle = handle;
    file.lost = false;
    return file.temporary;
  }
  return path;
}

void AsideFiles::LostWrite(uint16_t handle) {
  for (File& file : files_) {
    if (file.handle == handle) file.lost = true;
  }
}

void AsideFiles::Closed(uint16_t handle) {
  for (File& file : files_) {
    if (file.handle == handle) file.handle = -1;
  }
}

void AsideFiles::Remove(File& file) {
  if (!file.temporary.empty()) unlink(file.temporary.c_str());
  FreeSlot(file.slot);
  file.temporary.clear();
  file.slot = -1;
}

void AsideFiles::Discard() {
  for (File& file : files_) Remove(file);
  files_.clear();
}

int AsideFiles::Place(Dos& dos) {
  for (const File& file : files_) {
    if (file.lost) {
      Discard();
      return kDiskFull;
    }
  }
  SignalsHeld held;
  std::vector<std::string> placed;  // new names this set holds, taken back on a failure
  int failure = 0;
  for (File& file : files_) {
    if (file.temporary.empty()) continue;
    // The name is looked up again: a file of that name in another case may have come.
    uint16_t error = 0;
    std::string target = dos.Resolve(file.dos_name, &error);
    if (error != 0) target = file.target;
    int host = 0;
    if (file.how == Placing::kReplace) {
      host = rename(file.temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    } else {
      struct stat st;
      host =
          lstat(target.c_str(), &st) == 0 ? EEXIST : PlaceWithoutReplacing(file.temporary, target);
    }
    if (host != 0) {
      failure = host == EEXIST ? kFileExists : NumberedFiles::ErrorFor(host, 0);
      break;
    }
    FreeSlot(file.slot);
    file.slot = -1;
    file.temporary.clear();
    if (file.how == Placing::kNoReplace) placed.push_back(target);
  }
  if (failure != 0) {
    for (const std::string& name : placed) unlink(name.c_str());
  }
  Discard();
  return failure;
}

WrittenAside::WrittenAside(Dos& dos, AsideFiles& aside, Placing how,
                           std::initializer_list<std::string_view> dos_names)
    : dos_(dos), aside_(aside) {
  aside_.Discard();
  for (std::string_view name : dos_names) aside_.Expect(dos_, name, how);
}

void WrittenAside::Place() {
  if (int error = aside_.Place(dos_); error != 0) throw RuntimeError(error);
}

}  // namespace mode13
