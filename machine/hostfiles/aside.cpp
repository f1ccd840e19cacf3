// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/hostfiles/aside.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/hostfiles/filesystem.h"
#include "rules/signals.h"
#include "rules/text.h"

namespace mode13 {

namespace {

// Takes over the ending signals nobody handles, so that their temporary files go with the
// program. A file-size limit reached is a full disk to the program, not its end.
void GuardSignals() {
  // The stop signals end a program at once unless someone handles them.
  rules::RemovedOnStop::Handle(rules::kStopSignals, true);
  struct sigaction now {};
  if (sigaction(SIGXFSZ, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
      now.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
}

// DOS names ignore case: a file that came under the name in another case since it was
// expected is still the expected file's place.
bool SamePlace(const std::string& a, const std::string& b) {
  return rules::EqualIgnoringAsciiCase(a, b);
}

// The directory part of a host path ("" for the current one) and the name in it.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AsideFiles::~AsideFiles() {
  Discard();
}

void AsideFiles::Expect(DosNames& dos, std::string_view dos_name, Placing how) {
  // Compared ignoring case at the create, so its spelling on the host does not matter here.
  std::string target = dos.HostPathOf(dos_name, true);
  // A name DOS cannot resolve is refused by the create itself, with its own error.
  if (target.empty()) return;
  File file;
  file.dos_name = std::string(dos_name);
  file.target = std::move(target);
  file.how = how;
  files_.push_back(std::move(file));
  fs_ = &dos.NamesLiveOn();
}

std::string AsideFiles::Creating(FileSystem& fs, const std::string& path, uint16_t handle,
                                 int* host_errno, int* open_file) {
  *host_errno = 0;
  *open_file = -1;
  for (File& file : files_) {
    if (!SamePlace(file.target, path)) continue;
    // Something that is no plain file under the name (a FIFO, a device) is not replaced:
    // the create reaches it as it would have, and its caller refuses it.
    HostStatus st;
    if (fs.Status(path, true, &st) == 0 && st.kind != HostStatus::Kind::kRegular) return path;
    if (file.temporary.empty()) {
      // Only the host's own files can be removed by a signal's handler; no signal ends the
      // program between the file's making and its name's reaching the handler.
      const bool host_files = fs.OnHost();
      if (host_files) GuardSignals();
      rules::StopSignalsHeld held;
      // A hidden name of its own beside the file, new: never someone else's.
      std::string temporary;
      if (int e = fs.CreateTemporary(DirectoryOf(path), "." + BaseOf(path) + ".", open_file,
                                     &temporary);
          e != 0) {
        *open_file = -1;
        *host_errno = e;
        return "";
      }
      file.temporary = std::move(temporary);
      if (host_files) file.slot = rules::RemovedOnStop::Name(file.temporary);
      // A file that never replaces may have to be taken back from its name after a later
      // one of the set failed. It is known by its device and inode, read from its own
      // handle (renamed or linked to its name, it is the same inode), so that the name is
      // removed only while it still holds this very file.
      HostStatus made;
      file.identified =
          file.how == Placing::kNoReplace && fs.StatusOf(*open_file, &made) == 0;
      if (file.identified) {
        file.device = made.device;
        file.inode = made.inode;
      }
    }
    file.handle = handle;
    file.lost = false;
    return file.temporary;
  }
  return path;
}

void AsideFiles::Closed(uint16_t handle, int write_error) {
  for (File& file : files_) {
    if (file.handle != handle) continue;
    if (write_error != 0) file.lost = true;
    file.handle = -1;
  }
}

void AsideFiles::Remove(File& file) {
  if (!file.temporary.empty() && fs_ != nullptr) fs_->Remove(file.temporary);
  rules::RemovedOnStop::Forget(file.slot);
  file.temporary.clear();
  file.slot = -1;
}

void AsideFiles::Discard() {
  for (File& file : files_) Remove(file);
  files_.clear();
}

Placed AsideFiles::Place(DosNames& dos) {
  for (File& file : files_) {
    // A file still open may yet hold bytes the host has not taken.
    if (file.handle >= 0 && dos.LostWrite(static_cast<uint16_t>(file.handle)) != 0) {
      file.lost = true;
    }
    if (file.lost) {
      Discard();
      return {Placed::Outcome::kWriteLost};
    }
  }
  // No signal ends the program while files are being put in place: it finds them all placed
  // or none.
  rules::StopSignalsHeld held;
  // New names this set holds, each with the file it gave the name to, taken back on a
  // failure.
  struct Given {
    std::string name;
    uint64_t device, inode;
  };
  std::vector<Given> placed;
  Placed result;
  for (File& file : files_) {
    if (file.temporary.empty()) continue;
    // The name is looked up again as it is given: a file of that name in any case, come
    // since, is replaced or (without replacing) keeps its name.
    const bool replace = file.how == Placing::kReplace;
    if (int host = dos.GiveName(file.temporary, file.dos_name, replace); host != 0) {
      result = host == EEXIST ? Placed{Placed::Outcome::kNameTaken}
                              : Placed{Placed::Outcome::kHostFailure, host};
      break;
    }
    rules::RemovedOnStop::Forget(file.slot);
    file.slot = -1;
    file.temporary.clear();
    if (!replace && file.identified) {
      placed.push_back({dos.HostPathOf(file.dos_name, false), file.device, file.inode});
    }
  }
  if (result.outcome != Placed::Outcome::kPlaced) {
    // The directory is shared: a file another program put under one of the names since
    // (renamed or linked onto it) is its own, and is left where it is.
    for (const Given& given : placed) {
      HostStatus now;
      if (!given.name.empty() && fs_->Status(given.name, false, &now) == 0 &&
          now.device == given.device && now.inode == given.inode) {
        fs_->Remove(given.name);
      }
    }
  }
  Discard();
  return result;
}

}  // namespace mode13
