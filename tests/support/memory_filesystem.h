// SPDX-License-Identifier: GPL-3.0-or-later
// The host's files kept in memory, for tests and fuzzers: the program itself carries none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/hostfiles/filesystem.h"

namespace mode13 {

// A directory tree in memory: regular files and directories, one current directory (the
// root unless changed), read-only files, and an optional capacity beyond which writes run
// out of space. Nothing is ever interrupted. Not for several threads at once.
class MemoryFileSystem : public FileSystem {
 public:
  // A file's bytes are held in pages of this size, made as they are first written.
  static constexpr uint64_t kPageBytes = uint64_t{1} << 16;

  MemoryFileSystem();
  ~MemoryFileSystem() override;
  // Its files count their bytes into it: it stays where it was made.
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  int Status(const std::string& path, bool follow_links, HostStatus* status) override;
  int List(const std::string& dir, std::vector<std::string>* names) override;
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
  int FreeSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;

  // For tests and fuzzers: the tree seen from outside the program.
  // Writes a whole file (creating or replacing it); 0 or the errno.
  int WriteFile(const std::string& path, std::string_view bytes);
  // A file's bytes; nothing when the name is no regular file.
  std::optional<std::string> ReadFile(const std::string& path) const;
  int MakeDirectory(const std::string& path);
  int ChangeDirectory(const std::string& path);
  int SetReadOnly(const std::string& path, bool read_only);
  // Everything back to one empty root as the current directory; open files are closed.
  void Clear();
  // Bytes the files may hold in all; nothing for no limit.
  std::optional<uint64_t> capacity;
  // The bytes all files hold, those removed while still open included.
  uint64_t used() const { return used_; }
  // The most memory that files of bytes in all, in the given number of files, take here.
  static constexpr uint64_t MostHeld(uint64_t bytes, uint64_t files) {
    const uint64_t pages = bytes / kPageBytes + files;
    return pages * (kPageBytes + kPageBookkeeping);
  }
  int open_files() const;

 private:
  struct Node;
  struct OpenNode;
  std::shared_ptr<Node> Find(const std::string& path, int* error) const;
  std::shared_ptr<Node> Parent(const std::string& path, std::string* leaf, int* error) const;
  int Adopt(std::shared_ptr<Node> node, HostAccess access, int* file);
  OpenNode* Opened(int file);
  // The bytes a file may grow to before the capacity is reached.
  uint64_t Room(const Node& node) const;

  // What the page map takes beside each page's bytes, at most.
  static constexpr uint64_t kPageBookkeeping = 256;

  // Every file's length counts here while the file exists: in the tree, or open.
  uint64_t used_ = 0;
  std::shared_ptr<Node> root_;
  std::vector<std::string> cwd_;  // components from the root
  std::vector<std::unique_ptr<OpenNode>> open_;
  uint64_t next_inode_ = 1;
  uint64_t next_temporary_ = 1;
};

}  // namespace mode13
