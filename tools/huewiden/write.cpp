// SPDX-License-Identifier: GPL-3.0-or-later
#include "write.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace huewiden {
namespace {

int AppendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// The name of the temporary file while it exists, for the signal handler.
char temporary_name[4096] = "";

void RemoveAndRaise(int signal_number) {
  if (temporary_name[0]) unlink(temporary_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

std::string Problem(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::vector<uint8_t> EncodeGif87a(const Picture& picture) {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, AppendBytes, &error);
  if (!gif) throw Refusal(std::string("giflib: ") + GifErrorString(error));
  EGifSetGifVersion(gif, false);
  GifColorType colours[256] = {};
  for (size_t i = 0; i < picture.palette.size() && i < 256; ++i) {
    colours[i] = {picture.palette[i].r, picture.palette[i].g, picture.palette[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool written =
      map && EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
      EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<size_t>(picture.width));
  for (int y = 0; written && y < picture.height; ++y) {
    std::memcpy(row.data(), &picture.pixels[size_t(y) * picture.width], row.size());
    written = EGifPutLine(gif, row.data(), picture.width) == GIF_OK;
  }
  if (!written) error = gif->Error;
  GifFreeMapObject(map);
  int close_error = 0;
  if (EGifCloseFile(gif, &close_error) == GIF_ERROR && written) {
    written = false;
    error = close_error;
  }
  if (!written) throw Refusal(std::string("giflib: ") + GifErrorString(error));
  return bytes;
}

void RemoveTemporaryOnSignal() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action {};
    action.sa_handler = RemoveAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void PlaceFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!replace && fs::exists(fs::symlink_status(path, ec))) {
    throw Refusal("exists (use --force to replace it, or -o to name another file)");
  }
  const fs::path target(path);
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  sigset_t block, previous;
  sigemptyset(&block);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&block, signal_number);
  sigprocmask(SIG_BLOCK, &block, &previous);
  const int fd = mkstemp(name.data());
  if (fd >= 0) std::snprintf(temporary_name, sizeof temporary_name, "%s", name.c_str());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) throw Refusal(Problem(("cannot create a file in " + directory.string()).c_str()));
  auto discard = [&](const std::string& problem) {
    close(fd);
    unlink(name.c_str());
    temporary_name[0] = '\0';
    throw Refusal(problem);
  };
  // As a new file would be: readable by all the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) discard(Problem("cannot set permissions"));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) discard(Problem("write failed"));
    done += static_cast<size_t>(wrote);
  }
  if (fsync(fd) != 0 && errno != EINVAL) discard(Problem("write failed"));
  if (close(fd) != 0) {
    unlink(name.c_str());
    temporary_name[0] = '\0';
    throw Refusal(Problem("write failed"));
  }
  int placed;
  if (replace) {
    placed = rename(name.c_str(), path.c_str());
  } else {
    placed = renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: a hard link fails just as surely when the
      // name is taken.
      placed = link(name.c_str(), path.c_str());
      if (placed == 0) unlink(name.c_str());
    }
  }
  if (placed != 0) {
    const std::string problem = errno == EEXIST
                                    ? std::string("appeared while it was being written; left alone")
                                    : Problem("cannot be put in place");
    unlink(name.c_str());
    temporary_name[0] = '\0';
    throw Refusal(problem);
  }
  temporary_name[0] = '\0';
}

}  // namespace huewiden
