// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/placing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "rules/placing.h"

namespace mode13::tools {
namespace {

// Reads errno, so it must run before any other call that could change it.
std::string Problem(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// One output on its way: its file aside, and once placed, what it is on disk.
struct Aside {
  std::string name;
  bool placed = false;
  dev_t device = 0;
  ino_t inode = 0;
  // -1 while no removal on a stop signal is registered for the file.
  int slot = -1;
};

void Forget(Aside& aside) {
  rules::RemovedOnStop::Forget(aside.slot);
  aside.slot = -1;
}

// Holding the signals makes the removal and the end of its registration one step to a stop signal.
// An output that was never started has an empty name, so nothing is unlinked for it.
void Discard(Aside& aside) {
  ToolSignalsHeld held;
  if (!aside.placed && !aside.name.empty()) unlink(aside.name.c_str());
  Forget(aside);
}

// The output written into a new file beside its name; "" or the problem.
std::string WriteAside(const OutputFile& output, Aside* aside) {
  namespace fs = std::filesystem;
  const fs::path target(output.path);
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // For "out/a.plt" the template is "out/.a.plt.XXXXXX", whose X's mkstemp replaces in place.
  // Staying in the target's directory keeps the later rename within one directory.
  std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd;
  {
    // A stop signal between creating the file and registering it would leave a file that nothing
    // removes.
    ToolSignalsHeld held;
    fd = mkstemp(name.data());
    if (fd >= 0) {
      aside->name = name;
      aside->slot = rules::RemovedOnStop::Name(name);
    }
  }
  if (fd < 0) return Problem("cannot create a file in " + directory.string());
  auto fail = [&](const char* what) {
    // The message is made first because close and unlink may overwrite errno.
    std::string problem = Problem(what);
    close(fd);
    Discard(*aside);
    return problem;
  };
  // Readable by all the umask allows, as a file made afresh would be.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once.
  umask(mask);
  // mkstemp makes the file 0600; with a mask of 022 this opens it to 0644.
  if (fchmod(fd, 0666 & ~mask) != 0) return fail("cannot set permissions");
  size_t done = 0;
  // A write may take only part of the bytes, so each round goes on from done. An interrupted one
  // is repeated, while a return of zero counts as failure instead of looping for ever.
  while (done < output.bytes.size()) {
    const ssize_t wrote = write(fd, output.bytes.data() + done, output.bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail("write failed");
    done += static_cast<size_t>(wrote);
  }
  struct stat written {};
  // EINVAL means the descriptor cannot be synced, which is let pass.
  if (fsync(fd) != 0 && errno != EINVAL) return fail("write failed");
  if (fstat(fd, &written) != 0) return fail("write failed");
  // Device and inode stay the same through a rename, so TakeBack can recognise the file under its
  // new name.
  aside->device = written.st_dev;
  aside->inode = written.st_ino;
  // fail is not used here, as it would close the descriptor a second time.
  if (close(fd) != 0) {
    std::string problem = Problem("write failed");
    Discard(*aside);
    return problem;
  }
  return {};
}

// The file aside given the output's name; "" or the problem.
std::string Place(const OutputFile& output, bool replace, Aside* aside) {
  ToolSignalsHeld held;
  int placed;
  if (replace) {
    placed = rename(aside->name.c_str(), output.path.c_str());
  } else {
    if (const int e = rules::RenameWithoutReplacing(aside->name.c_str(), output.path.c_str())) {
      // The error comes back as a number; storing it in errno lets both branches share the report
      // below.
      errno = e;
      placed = -1;
    } else {
      placed = 0;
    }
  }
  if (placed != 0) {
    return errno == EEXIST ? std::string("appeared while it was being written; left alone")
                           : Problem("cannot be put in place");
  }
  aside->placed = true;
  Forget(*aside);
  return {};
}

// Removes a file this call placed, if the name still holds that very file.
void TakeBack(const OutputFile& output, const Aside& aside) {
  struct stat now {};
  // lstat looks at a link itself, so a link put under the name meanwhile does not match.
  if (lstat(output.path.c_str(), &now) == 0 && now.st_dev == aside.device &&
      now.st_ino == aside.inode) {
    unlink(output.path.c_str());
  }
}

}  // namespace

void RemoveAsideFilesOnSignal() {
  rules::RemovedOnStop::Handle(kToolStopSignals, false);
}

bool NameTaken(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::optional<PlacingFault> PlaceFiles(const std::vector<OutputFile>& outputs, bool replace) {
  if (outputs.size() > kMostOutputFiles) return PlacingFault{0, "too many files at once"};
  std::vector<Aside> asides(outputs.size());
  const auto give_up = [&](size_t failed, std::string problem) {
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (asides[k].placed) {
        if (!replace) TakeBack(outputs[k], asides[k]);
      } else {
        Discard(asides[k]);
      }
    }
    return PlacingFault{failed, std::move(problem)};
  };
  // No output gets its name until all are written, so a full disk at the second of three leaves
  // every target untouched.
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (std::string problem = WriteAside(outputs[i], &asides[i]); !problem.empty()) {
      return give_up(i, std::move(problem));
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (std::string problem = Place(outputs[i], replace, &asides[i]); !problem.empty()) {
      return give_up(i, std::move(problem));
    }
  }
  return std::nullopt;
}

}  // namespace mode13::tools
