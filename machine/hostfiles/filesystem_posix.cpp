// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "machine/hostfiles/filesystem.h"

namespace mode13 {

namespace {

int Errno() {
  return errno != 0 ? errno : EIO;
}

void Describe(const struct stat& st, HostStatus* status) {
  status->kind = S_ISREG(st.st_mode)                          ? HostStatus::Kind::kRegular
                 : S_ISDIR(st.st_mode)                        ? HostStatus::Kind::kDirectory
                 : S_ISFIFO(st.st_mode)                       ? HostStatus::Kind::kFifo
                 : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? HostStatus::Kind::kDevice
                 : S_ISSOCK(st.st_mode)                       ? HostStatus::Kind::kSocket
                 : S_ISLNK(st.st_mode)                        ? HostStatus::Kind::kLink
                                                              : HostStatus::Kind::kOther;
  status->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  status->size = static_cast<int64_t>(st.st_size);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
  status->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                        static_cast<int64_t>(st.st_mtim.tv_nsec);
}

// Files are opened without waiting (a FIFO with no writer would block an open for
// reading); once open, transfers wait as usual.
int OpenNoWait(const std::string& path, int flags, mode_t mode, int* file) {
  int fd = open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return Errno();
  int status_flags = fcntl(fd, F_GETFL);
  if (status_flags >= 0) fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  *file = fd;
  return 0;
}

const char* Here(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

}  // namespace

PosixFileSystem& PosixFileSystem::Host() {
  static PosixFileSystem host;
  return host;
}

int PosixFileSystem::Status(const std::string& path, bool follow_links, HostStatus* status) {
  struct stat st;
  if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return Errno();
  Describe(st, status);
  return 0;
}

int PosixFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(Here(dir));
  if (d == nullptr) return Errno();
  names->clear();
  while (const dirent* entry = readdir(d)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
  closedir(d);
  return 0;
}

int PosixFileSystem::CurrentDirectory(std::string* path) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Errno();
    buffer.resize(buffer.size() * 2);
  }
  *path = buffer.data();
  return 0;
}

int PosixFileSystem::Open(const std::string& path, HostAccess access, int* file) {
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return OpenNoWait(path, kFlags[static_cast<int>(access)], 0, file);
}

int PosixFileSystem::Create(const std::string& path, bool read_only, int* file) {
  return OpenNoWait(path, O_RDWR | O_CREAT | O_TRUNC, read_only ? 0444 : 0666, file);
}

int PosixFileSystem::CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                                     std::string* path) {
  static std::minstd_rand random(static_cast<unsigned>(getpid()) ^ std::random_device{}());
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix);
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::string candidate = dir.empty() ? name : dir == "/" ? "/" + name : dir + "/" + name;
    int e = OpenNoWait(candidate, O_RDWR | O_CREAT | O_EXCL, 0666, file);
    if (e == EEXIST) continue;
    if (e == 0) *path = std::move(candidate);
    return e;
  }
  return EEXIST;
}

int PosixFileSystem::Close(int file) {
  // The descriptor is released even when close reports an error; EINTR is no failure.
  if (close(file) != 0 && errno != EINTR) return Errno();
  return 0;
}

int PosixFileSystem::StatusOf(int file, HostStatus* status) {
  struct stat st;
  if (fstat(file, &st) != 0) return Errno();
  Describe(st, status);
  return 0;
}

int PosixFileSystem::Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) {
  ssize_t n = position == kHere ? read(file, buffer, count)
                                : pread(file, buffer, count, static_cast<off_t>(position));
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? Errno() : 0;
}

int PosixFileSystem::Write(int file, const uint8_t* buffer, size_t count, int64_t position,
                           size_t* done) {
  ssize_t n = position == kHere ? write(file, buffer, count)
                                : pwrite(file, buffer, count, static_cast<off_t>(position));
  *done = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? Errno() : 0;
}

int PosixFileSystem::Seek(int file, int64_t offset, int whence, int64_t* result) {
  off_t at = lseek(file, static_cast<off_t>(offset), whence);
  if (at < 0) return Errno();
  *result = at;
  return 0;
}

int PosixFileSystem::Truncate(int file, int64_t length) {
  return ftruncate(file, static_cast<off_t>(length)) != 0 ? Errno() : 0;
}

int PosixFileSystem::FreeSpace(const std::string& path, uint64_t* free_bytes,
                               uint64_t* total_bytes) {
  struct statvfs fs;
  if (statvfs(Here(path), &fs) != 0) return Errno();
  *free_bytes = uint64_t{fs.f_bavail} * fs.f_frsize;
  *total_bytes = uint64_t{fs.f_blocks} * fs.f_frsize;
  return 0;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) != 0 ? Errno() : 0;
}

int PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = Errno();
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) return e;
#endif
#ifdef __EMSCRIPTEN__
  // A web page's in-memory file system has no links, and its one program is the only
  // writer there is: a look before the rename is enough.
  struct stat there {};
  if (lstat(to.c_str(), &there) == 0) return EEXIST;
  return Rename(from, to);
#endif
  // link fails when the name exists, so only one of two racing runs gets it.
  if (link(from.c_str(), to.c_str()) != 0) return Errno();
  unlink(from.c_str());
  return 0;
}

int PosixFileSystem::Remove(const std::string& path) {
  return unlink(path.c_str()) != 0 ? Errno() : 0;
}

}  // namespace mode13
