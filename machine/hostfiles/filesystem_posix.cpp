// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "machine/hostfiles/filesystem.h"
#include "machine/hostfiles/folded_names.h"
#include "rules/placing.h"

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
  // The status flags are those of the open (the kernel's own O_LARGEFILE cannot be changed
  // anyway), so they need not be read back first.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

// Directories' names as read once, each kept true from then on by the kernel's word of every
// name made, removed or renamed in it. The kernel queues that word before the call that made
// the change returns, so whatever any program changed before a look-up is in the queue when
// the look-up reads it. When the queue overflowed, or a directory itself went, its names are
// read again.
struct PosixFileSystem::KeptListings {
  struct Listing {
    uint64_t device = 0, inode = 0;
    int watch = -1;
    bool valid = false;
    FoldedNames names;
  };
  static constexpr size_t kMostListings = 16;
  static constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  // Letting go of a watch costs the kernel a grace period of some tens of milliseconds, at
  // the latest when the program ends: more than a single run's few listings of a directory
  // cost. Watching starts once the listings read in full come to this many, as they do from
  // the first pictures of a batch on.
  static constexpr int kListingsBeforeWatching = 48;
  int listings_read = 0;
  bool released = false;  // given up for good: every look-up reads its directory
  // The current directory never changes: once its place on its device is known, its
  // listing is found by that place alone (a watch tells of the directory's own removal).
  bool cwd_fixed = false, cwd_known = false;
  uint64_t cwd_device = 0, cwd_inode = 0;
  int notify = -1;  // the inotify descriptor; -1 until first wanted, -2 when there is none
  std::vector<Listing> listings;

  ~KeptListings() {
    if (notify >= 0) close(notify);
  }

  bool Available() {
#ifdef __EMSCRIPTEN__
    notify = -2;  // the page's in-memory files are read at memory speed anyway
#else
    if (notify == -1) {
      notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (notify < 0) notify = -2;
    }
#endif
    return notify >= 0;
  }

  Listing* Watching(int watch) {
    for (Listing& listing : listings) {
      if (listing.watch == watch) return &listing;
    }
    return nullptr;
  }

  // Applies every change the kernel has told of since the last time.
  void CatchUp() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(notify, buffer, sizeof buffer);
      if (got <= 0) return;  // EAGAIN: nothing more; anything else: the next read says
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          for (Listing& listing : listings) listing.valid = false;
          continue;
        }
        Listing* listing = Watching(event->wd);
        if (listing == nullptr) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          listing->valid = false;
          if (event->mask & IN_IGNORED) listing->watch = -1;
          continue;
        }
        if (event->len == 0) continue;
        const std::string name(event->name);  // NUL-padded to its length
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) listing->names.Add(name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) listing->names.Remove(name);
      }
    }
  }

  // The listing of the directory at dir, read now when it is not kept; null when the
  // directory cannot be watched (the caller then reads it as usual), with *error set when
  // it cannot be read at all.
  Listing* For(const std::string& dir, int* error) {
    const bool cwd = cwd_fixed && (dir.empty() || dir == ".");
    if (cwd && cwd_known) {
      for (Listing& l : listings) {
        if (l.valid && l.device == cwd_device && l.inode == cwd_inode) return &l;
      }
    }
    struct stat st;
    if (stat(Here(dir), &st) != 0) {
      *error = Errno();
      return nullptr;
    }
    if (cwd) {
      cwd_known = true;
      cwd_device = static_cast<uint64_t>(st.st_dev);
      cwd_inode = static_cast<uint64_t>(st.st_ino);
    }
    if (!S_ISDIR(st.st_mode)) {
      *error = ENOTDIR;
      return nullptr;
    }
    Listing* listing = nullptr;
    for (Listing& l : listings) {
      if (l.device == static_cast<uint64_t>(st.st_dev) &&
          l.inode == static_cast<uint64_t>(st.st_ino)) {
        listing = &l;
      }
    }
    if (listing != nullptr && listing->valid) return listing;
    // Watched first, then read: a change while the names are read is in the queue, and
    // applying it again to names that already show it changes nothing.
    const int watch = inotify_add_watch(notify, Here(dir), kChanges);
    if (watch < 0) return nullptr;
    DIR* d = opendir(Here(dir));
    if (d == nullptr) {
      *error = Errno();
      return nullptr;
    }
    // The directory read must be the one watched and the one looked up.
    struct stat read_st;
    if (fstat(dirfd(d), &read_st) != 0 || read_st.st_dev != st.st_dev ||
        read_st.st_ino != st.st_ino) {
      closedir(d);
      return nullptr;
    }
    if (listing == nullptr) {
      if (listings.size() == kMostListings) {
        if (listings.front().watch >= 0) inotify_rm_watch(notify, listings.front().watch);
        listings.erase(listings.begin());
      }
      listings.emplace_back();
      listing = &listings.back();
      listing->device = static_cast<uint64_t>(st.st_dev);
      listing->inode = static_cast<uint64_t>(st.st_ino);
    }
    listing->watch = watch;
    listing->names.Clear();
    while (const dirent* entry = readdir(d)) {
      std::string_view name(entry->d_name);
      if (name != "." && name != "..") listing->names.Add(std::string(name));
    }
    closedir(d);
    listing->valid = true;
    return listing;
  }
};

int PosixFileSystem::FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                                           std::string* found) {
  if (!kept_) kept_ = std::make_shared<KeptListings>();
  if (kept_->released) return FileSystem::FindIgnoringAsciiCase(dir, name, found);
  if (kept_->listings_read < KeptListings::kListingsBeforeWatching) {
    ++kept_->listings_read;
    return FileSystem::FindIgnoringAsciiCase(dir, name, found);
  }
  if (!kept_->Available()) return FileSystem::FindIgnoringAsciiCase(dir, name, found);
  kept_->CatchUp();
  int error = 0;
  const KeptListings::Listing* listing = kept_->For(dir, &error);
  if (error != 0) return error;
  if (listing == nullptr) return FileSystem::FindIgnoringAsciiCase(dir, name, found);
  *found = listing->names.Find(name);
  return 0;
}

void PosixFileSystem::KeepListingsAtOnce() {
  if (!kept_) kept_ = std::make_shared<KeptListings>();
  kept_->listings_read = KeptListings::kListingsBeforeWatching;
}

bool PosixFileSystem::KeepsListings() const {
  return kept_ && !kept_->released &&
         kept_->listings_read >= KeptListings::kListingsBeforeWatching && kept_->notify >= 0;
}

bool PosixFileSystem::FindInListingAsLastRead(std::string_view name, std::string* found) const {
  if (!kept_ || kept_->released || !kept_->cwd_fixed || !kept_->cwd_known) return false;
  for (const KeptListings::Listing& l : kept_->listings) {
    if (l.valid && l.device == kept_->cwd_device && l.inode == kept_->cwd_inode) {
      *found = l.names.Find(name);
      return true;
    }
  }
  return false;
}

void PosixFileSystem::CurrentDirectoryFixed() {
  if (!kept_) kept_ = std::make_shared<KeptListings>();
  kept_->cwd_fixed = true;
}

void PosixFileSystem::ReleaseListings() {
  if (!kept_) kept_ = std::make_shared<KeptListings>();
  kept_->released = true;
  if (kept_->notify < 0) return;
  for (KeptListings::Listing& listing : kept_->listings) {
    if (listing.watch >= 0) inotify_rm_watch(kept_->notify, listing.watch);
  }
  kept_->listings.clear();
  // The descriptor stays open: closed now, the close would wait for the grace period.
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
    // Always a new file: never one already there, nor one a planted link leads to.
    int e = OpenNoWait(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, file);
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

int PosixFileSystem::Extend(int file, int64_t from, int64_t length) {
  // Blocks taken now are written over later without each write reserving its own (on ext4,
  // half the cost of the rows written into the new file). A failed fallocate takes no room
  // (or some, of zeros that are there anyway): the length is then set as before.
#ifdef __linux__
  if (length > from) {
    (void)fallocate(file, 0, static_cast<off_t>(from), static_cast<off_t>(length - from));
  }
#else
  (void)from;  // elsewhere (the page's files in memory) the length alone
#endif
  return Truncate(file, length);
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
#ifdef __EMSCRIPTEN__
  // A web page's in-memory file system has no links, and its one program is the only
  // writer there is: a look before the rename is enough.
  struct stat there {};
  if (lstat(to.c_str(), &there) == 0) return EEXIST;
  return Rename(from, to);
#else
  return rules::RenameWithoutReplacing(from.c_str(), to.c_str());
#endif
}

int PosixFileSystem::Remove(const std::string& path) {
  return unlink(path.c_str()) != 0 ? Errno() : 0;
}

}  // namespace mode13
