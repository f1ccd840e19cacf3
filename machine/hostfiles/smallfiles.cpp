// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/hostfiles/smallfiles.h"

#include <cerrno>
#include <cstdint>

namespace mode13 {

namespace {

// Moves the whole count, in as many calls as the host takes; EINTR is asked again.
int WriteAll(FileSystem& fs, int file, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    size_t n = 0;
    const int e = fs.Write(file, reinterpret_cast<const uint8_t*>(bytes.data()) + written,
                           bytes.size() - written, static_cast<int64_t>(written), &n);
    if (e == EINTR) continue;
    if (e != 0) return e;
    // A write that succeeds but takes no bytes would keep this loop turning for ever, so it counts
    // as a full disk.
    if (n == 0) return ENOSPC;
    written += n;
  }
  return 0;
}

}  // namespace

int ReadStart(FileSystem& fs, const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  int file;
  if (int e = fs.Open(path, HostAccess::kRead, &file); e != 0) return e;
  // The buffer gets its full size first because Read fills it in place. With limit 512 and a file
  // of 100 bytes, one read may bring 100, the next brings 0 and ends the loop, and the resize
  // below cuts the buffer to 100.
  bytes->resize(limit);
  size_t got = 0;
  int e = 0;
  while (got < limit) {
    size_t n = 0;
    e = fs.Read(file, reinterpret_cast<uint8_t*>(bytes->data()) + got, limit - got,
                static_cast<int64_t>(got), &n);
    if (e == EINTR) {
      e = 0;
      continue;
    }
    if (e != 0 || n == 0) break;
    got += n;
  }
  // This runs after a failed read too, so the caller then gets the error together with the bytes
  // read before it.
  bytes->resize(got);
  fs.Close(file);
  return e;
}

int ReplaceWhole(FileSystem& fs, const std::string& path, std::string_view bytes) {
  // "a/b.txt" splits into "a" and "b.txt", "/b.txt" into "/" and "b.txt", and a bare "b.txt" has
  // an empty directory.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? ""
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  int file;
  std::string temporary;
  if (int e = fs.CreateTemporary(dir, "." + base + ".", &file, &temporary); e != 0) return e;
  int e = WriteAll(fs, file, bytes);
  // The file is closed even when writing failed, but the first error is the one kept. A failed
  // close also stops the rename, so path keeps its old content.
  if (int closed = fs.Close(file); e == 0) e = closed;
  if (e == 0) e = fs.Rename(temporary, path);
  if (e != 0) fs.Remove(temporary);
  return e;
}

int AbsolutePath(FileSystem& fs, const std::string& path, std::string* absolute) {
  // An empty path comes back empty, not as the current directory.
  if (path.empty() || path.front() == '/') {
    *absolute = path;
    return 0;
  }
  std::string here;
  if (int e = fs.CurrentDirectory(&here); e != 0) return e;
  *absolute = here == "/" ? "/" + path : here + "/" + path;
  return 0;
}

}  // namespace mode13
