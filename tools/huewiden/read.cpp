// SPDX-License-Identifier: GPL-3.0-or-later
#include "read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace huewiden {

// Opens a picture file, tells its format from its first bytes and hands the stream to that
// format's reader. ReadPicture does the opening and the checks on the file, then passes the stream
// and its size to ReadPictureFrom, which picks the reader. The other functions are helpers: two
// refuse sizes that are empty, too large or beyond what the file can hold, and one finds a palette
// index for the background.
void CheckDeclaredSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) {
    throw Refusal("declares a size of " + std::to_string(width) + " x " + std::to_string(height) +
                  ": no pixels");
  }
  if (width * height > kMaxPixels) {
    throw Refusal("declares " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than the 67,108,864 (8,192 x 8,192) huewiden takes");
  }
}

// The limit is file_size * pixels_per_byte + allowance: 100 bytes at 8 pixels each with an
// allowance of 50 make 850, so 29 x 29 (841) passes and 30 x 30 (900) is refused. Working in
// double keeps huge declared sizes from wrapping round to small products.
void CheckDeclaredData(uint64_t width, uint64_t height, uint64_t file_size, double pixels_per_byte,
                       uint64_t allowance, const std::string& what) {
  const double most =
      static_cast<double>(file_size) * pixels_per_byte + static_cast<double>(allowance);
  if (static_cast<double>(width) * static_cast<double>(height) > most) {
    throw Refusal(what + " declares " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than its " + std::to_string(file_size) +
                  " bytes can hold; refused before memory is taken for them");
  }
}

int BackgroundIndex(Picture& picture, Rgb background, int preferred) {
  std::array<bool, 256> used{};
  for (uint8_t index : picture.pixels) used[index] = true;
  auto& palette = picture.palette;
  if (preferred >= 0 && preferred < static_cast<int>(palette.size()) && !used[preferred]) {
    palette[preferred] = background;
    return preferred;
  }
  // An entry already in use with the exact colour is shared before the palette is made to grow.
  for (size_t i = 0; i < palette.size(); ++i) {
    if (used[i] && palette[i] == background) return static_cast<int>(i);
  }
  if (palette.size() < 256) {
    palette.push_back(background);
    return static_cast<int>(palette.size() - 1);
  }
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) {
      palette[i] = background;
      return i;
    }
  }
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 256; ++i) {
    const long dr = palette[i].r - background.r, dg = palette[i].g - background.g,
               db = palette[i].b - background.b;
    const long distance = dr * dr + dg * dg + db * db;
    // Squared distance is enough for comparing; on a tie the lowest index stays.
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

Picture ReadPictureFrom(std::FILE* file, uint64_t size, const ReadOptions& options) {
  unsigned char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) throw Refusal(std::strerror(errno));
  // The chosen reader needs the stream from its first byte, signature included.
  std::rewind(file);
  auto starts = [&](const char* magic, size_t length) {
    // The length test keeps a file shorter than the signature from being matched against the zeros
    // left in head.
    return got >= length && std::memcmp(head, magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ReadPng(file, size, options);
  if (starts("\xFF\xD8\xFF", 3)) return ReadJpeg(file, size, options);
  if (starts("GIF8", 4)) return ReadGif(file, size, options);
  if (starts("BM", 2)) return ReadBmp(file, size, options);
  if (got == 0) throw Refusal("empty file");
  throw Refusal("not a PNG, JPEG, GIF or BMP picture");
}

Picture ReadPicture(const std::string& path, const ReadOptions& options) {
  // Opened without waiting, so that a FIFO cannot hold the program before it is refused.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Refusal(std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(fd);
    throw Refusal(std::strerror(error));
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    throw Refusal(S_ISDIR(status.st_mode) ? "a directory, not a picture"
                                          : "not a regular file (a pipe or a device)");
  }
  // Non-blocking mode was wanted only for the open; the reads go on in the ordinary mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    throw Refusal(std::strerror(errno));
  }
  return ReadPictureFrom(file.get(), static_cast<uint64_t>(status.st_size), options);
}

}  // namespace huewiden
