// SPDX-License-Identifier: GPL-3.0-or-later
// The current directory as one of several conversions running side by side sees it: every
// name is the directory's own, except the PC's work file TEMP.RAW and its record
// TEMPRAW.INF (and the temporary files they are written in), which live in a private
// directory of this conversion's own. So each conversion has its own work file, while the
// GIFs it reads and the pairs it places are those of the directory, under the same rules as
// ever (never replacing a pair, whole or not at all).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/hostfiles/filesystem.h"

namespace mode13::host {

// A file's place on its device, to tell one file from another under the same name.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The host's file system, but that a name of the current directory that its kept listing
// does not hold is not there without a look-up: a look-up that finds nothing waits for the
// directory while another program changes it (as every conversion of a batch does), and
// costs the file system a search of the directory. Only while the listing is kept true
// (PosixFileSystem::KeepsListings); every other call is passed on as it is.
class ListedNames : public PassingOnFileSystem {
 public:
  explicit ListedNames(PosixFileSystem& files) : PassingOnFileSystem(files), files_(files) {}

  int Status(const std::string& path, bool follow_links, HostStatus* status) override;
  int Open(const std::string& path, HostAccess access, int* file) override;

 private:
  bool Missing(const std::string& path);
  PosixFileSystem& files_;
};

// Every call of FileSystem is passed on to the file system underneath (a call added there
// belongs here too, or the workers lose what it does).
class PrivateWorkFiles : public FileSystem {
 public:
  // files: the file system everything is on; private_dir: a directory of this conversion's
  // own on it (a path from the current directory, or absolute).
  PrivateWorkFiles(FileSystem& files, std::string private_dir);

  const std::string& private_dir() const { return private_dir_; }
  // The host name the work file (or its record) has in the private directory, "" when it
  // is not there.
  std::string PrivateName(std::string_view dos_name);
  // The work file in the private directory, when there is one.
  std::optional<FileIdentity> WorkFile();

  bool OnHost() const override { return files_.OnHost(); }
  int Status(const std::string& path, bool follow_links, HostStatus* status) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
  int FindIgnoringAsciiCase(const std::string& dir, std::string_view name,
                            std::string* found) override;
  int CurrentDirectory(std::string* path) override;
  int Open(const std::string& path, HostAccess access, int* file) override;
  int Create(const std::string& path, bool read_only, int* file) override;
  int CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                      std::string* path) override;
  int Close(int file) override;
  int StatusOf(int file, HostStatus* status) override;
  int Read(int file, uint8_t* buffer, size_t count, int64_t position, size_t* done) override;
  int Write(int file, const uint8_t* buffer, size_t count, int64_t position, size_t* done) override;
  int Seek(int file, int64_t offset, int whence, int64_t* result) override;
  int Truncate(int file, int64_t length) override;
  int Extend(int file, int64_t from, int64_t length) override;
  int FreeSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;

  // Whether a name of the current directory is one of the work files': TEMP.RAW or
  // TEMPRAW.INF in any case.
  static bool IsWorkName(std::string_view path);

  PrivateWorkFiles(const PrivateWorkFiles&) = delete;
  PrivateWorkFiles& operator=(const PrivateWorkFiles&) = delete;
  ~PrivateWorkFiles() override;

 private:
  // A file made without a name in the current directory, which a link gives its name: its
  // handle stays open until then (closed, the file would be gone), and its path is the
  // handle's own under /proc.
  struct Unnamed {
    int file = -1;
    std::string path;
    bool closed = false;  // closed by its user: the handle is only kept for the link
  };
  // An earlier work file open to be written again, which its user sees as a file made new:
  // as long as the length it gave the file and holding only what it wrote there, with
  // zeros between. The host file keeps the earlier bytes where nothing was written yet
  // (and may be longer) until it is settled: then whatever the user did not write over is
  // zeroed, and the file cut to the user's length.
  struct Overwritten {
    Overwritten(int f, std::string p, int64_t earlier_length)
        : file(f), path(std::move(p)), host_length(earlier_length), earlier(earlier_length) {}
    int file;
    std::string path;      // its name, while it has the one it was handed out under
    int64_t length = 0;    // as its user sees it
    int64_t host_length;   // the host file's
    int64_t earlier;       // [0, earlier) held the earlier file's bytes
    int64_t position = 0;  // where transfers at the file's own position take place
    // The ranges of [0, earlier) written over, in order and apart.
    std::vector<std::pair<int64_t, int64_t>> written;

    void Cover(int64_t from, int64_t to);
    // Whether every byte of [from, to) that held an earlier byte has been written over.
    bool Covered(int64_t from, int64_t to) const;
  };
  Overwritten* OverwrittenOpen(int file);
  // Makes the host file what its user sees and lets it be an ordinary file from then on.
  int Settle(Overwritten* overwritten);
  // Settles the file handed out under path, if one is: 0 or the errno.
  int SettleBeforeNaming(const std::string& path);

  // A new unnamed file in the current directory, or false where the host cannot make one
  // and link it by its handle.
  bool CreateUnnamed(int* file, std::string* path);
  Unnamed* UnnamedAt(const std::string& path);
  Unnamed* UnnamedOpen(int file);
  // Gives the unnamed file the name to, never replacing a file there: 0 or the errno.
  int LinkUnnamed(Unnamed* unnamed, const std::string& to);
  void Forget(Unnamed* unnamed);

  std::string Mapped(const std::string& path) const;
  // Where a work file written under prefix (".temp.raw.") waits to be written again (kind
  // ".earlier"), or is being written again (".reused").
  std::string Spare(std::string_view prefix, std::string_view kind) const;

  FileSystem& files_;
  std::string private_dir_;
  // How the directory itself spells each work file, "" when it has none: a work file made
  // new takes that spelling, as it would have replaced the directory's own.
  std::string raw_spelling_, record_spelling_;
  std::vector<Unnamed> unnamed_;
  std::vector<Overwritten> overwritten_;
  bool unnamed_refused_ = false;  // the host made no unnamed file, or could not link one
  bool unnamed_checked_ = false;  // a handle's path under /proc was seen to lead to its file
};

}  // namespace mode13::host
