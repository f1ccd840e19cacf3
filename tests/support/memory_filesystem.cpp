// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/memory_filesystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace mode13 {

namespace {

// Keeps a tree of directories and files in memory and answers as a POSIX system would, with 0 or
// an errno value as the result and the rest through pointers. Paths are resolved by Find, or by
// Parent when the last name may not exist yet; opening puts the node in a slot of open_, whose
// index is the file number. The tree and the slots share ownership of nodes, so a file that is
// removed or replaced stays usable while it is open. Lengths change only through SetSize, which
// keeps the total that Room and FreeSpace work from.
constexpr int kMaxOpenFiles = 1024;

// Modification times: a count that every change of any file's bytes moves on, so that a
// file changed since it was last looked at never shows the time it showed then.
int64_t NextChange() {
  // The first change gets 1, so a time of 0 belongs to a node whose bytes have never been changed.
  static int64_t last = 0;
  return ++last;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop goes one past the end so that the last part is taken without a closing slash. Empty
  // parts are dropped: "/a//b/" gives "a" and "b". "." and ".." are kept for the caller to
  // interpret.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

// A file's bytes are kept in pages, made when first written: a file written far beyond its
// end, or lengthened, holds zeros between that take no memory, as a sparse file on a disk.
// (Its length still counts whole against the capacity.)
// Each file counts its length into the file system's total from its making to its end, which
// comes when it is neither in the tree nor open: the total is always what the files hold.
struct MemoryFileSystem::Node {
  static constexpr auto kPage = static_cast<int64_t>(kPageBytes);

  // The total must outlive the node, whose destructor subtracts from it.
  explicit Node(uint64_t* total) : used(total) {}
  ~Node() { *used -= static_cast<uint64_t>(size); }
  // A copy would take its length off the total without ever having added it.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  uint64_t* used;
  bool directory = false;
  bool read_only = false;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;
  std::map<int64_t, std::unique_ptr<uint8_t[]>> pages;  // by page number
  // Filled only for directories. The map keeps names sorted, which gives List its order.
  std::map<std::string, std::shared_ptr<Node>> entries;

  // Copies page by page, giving zeros for pages never made. It does not look at the file's size,
  // so the caller must keep the range inside it.
  void Load(int64_t at, uint8_t* to, size_t count) const {
    while (count > 0) {
      const int64_t page = at / kPage, within = at % kPage;
      const size_t n = std::min<size_t>(count, static_cast<size_t>(kPage - within));
      auto it = pages.find(page);
      if (it == pages.end()) {
        std::memset(to, 0, n);
      } else {
        std::memcpy(to, it->second.get() + within, n);
      }
      at += static_cast<int64_t>(n);
      to += n;
      count -= n;
    }
  }
  void Store(int64_t at, const uint8_t* from, size_t count) {
    // The maximum keeps a write in the middle of the file from shortening it.
    SetSize(std::max(size, at + static_cast<int64_t>(count)));
    modified = NextChange();
    while (count > 0) {
      // Each round goes at most to the end of the current page; after the first, a round starts at
      // the beginning of a page.
      const int64_t page = at / kPage, within = at % kPage;
      const size_t n = std::min<size_t>(count, static_cast<size_t>(kPage - within));
      std::unique_ptr<uint8_t[]>& bytes = pages[page];
      if (!bytes) bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(kPage));  // zeros
      std::memcpy(bytes.get() + within, from, n);
      at += static_cast<int64_t>(n);
      from += n;
      count -= n;
    }
  }
  // Cuts or lengthens; bytes past a cut read as zeros if the file grows again.
  void Resize(int64_t length) {
    if (length < size) {
      // The division rounds up, so a page that is partly kept survives. Cut to one and a half
      // pages, pages 2 and up go, and the second half of page 1 is cleared below. Cut to exactly
      // two pages, page 2 is already gone and nothing is left to clear.
      pages.erase(pages.lower_bound((length + kPage - 1) / kPage), pages.end());
      if (auto it = pages.find(length / kPage); it != pages.end()) {
        std::memset(it->second.get() + length % kPage, 0,
                    static_cast<size_t>(kPage - length % kPage));
      }
    }
    SetSize(length);
    modified = NextChange();
  }
  // The sum relies on unsigned wrap-around: going from 10 to 4 adds 2^64 - 6, which takes 6 off
  // the total.
  void SetSize(int64_t length) {
    *used += static_cast<uint64_t>(length) - static_cast<uint64_t>(size);
    size = length;
  }
  std::string Bytes() const {
    std::string bytes(static_cast<size_t>(size), '\0');
    Load(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
  }
};

// One opening of a file. The position belongs to the opening, so two openings of the same file
// move independently while sharing its bytes.
struct MemoryFileSystem::OpenNode {
  std::shared_ptr<Node> node;
  HostAccess access;
  int64_t position = 0;
};

MemoryFileSystem::MemoryFileSystem() {
  Clear();
}

// Defined here because destroying the open files needs the complete OpenNode type.
MemoryFileSystem::~MemoryFileSystem() = default;

// Dropping the old root and the open files releases their nodes, which brings the total back to 0.
// The inode counter runs on, so numbers are not reused after clearing. An empty cwd_ stands for
// the root.
void MemoryFileSystem::Clear() {
  root_ = std::make_shared<Node>(&used_);
  root_->directory = true;
  root_->inode = next_inode_++;
  cwd_.clear();
  open_.clear();
}

// The node a path names: ENOENT when something on the way is missing, ENOTDIR when
// something on the way is not a directory.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(const std::string& path,
                                                               int* error) const {
  *error = 0;
  // Nodes do not know their parent, so the whole way from the root is kept and ".." steps back
  // along it.
  std::vector<std::shared_ptr<Node>> trail{root_};
  if (path.empty() || path.front() != '/') {
    for (const std::string& part : cwd_) {
      auto it = trail.back()->entries.find(part);
      if (it == trail.back()->entries.end()) {
        *error = ENOENT;  // the current directory has gone
        return nullptr;
      }
      trail.push_back(it->second);
    }
  }
  if (path.empty()) {
    *error = ENOENT;
    return nullptr;
  }
  for (const std::string& part : Components(path)) {
    // Tested before "." and ".." are handled, so "file/.." is ENOTDIR as well.
    if (!trail.back()->directory) {
      *error = ENOTDIR;
      return nullptr;
    }
    if (part == ".") continue;
    if (part == "..") {
      // ".." at the root stays at the root.
      if (trail.size() > 1) trail.pop_back();
      continue;
    }
    auto it = trail.back()->entries.find(part);
    if (it == trail.back()->entries.end()) {
      *error = ENOENT;
      return nullptr;
    }
    trail.push_back(it->second);
  }
  // A name that ends in "/" must be a directory.
  if (path.back() == '/' && !trail.back()->directory) {
    *error = ENOTDIR;
    return nullptr;
  }
  return trail.back();
}

// The directory that is to hold the path's last component, and that component.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Parent(const std::string& path,
                                                                 std::string* leaf,
                                                                 int* error) const {
  const size_t slash = path.find_last_of('/');
  *leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in "/" leaves no last component and gives EISDIR; "." and ".." always name
  // something that exists, hence EEXIST.
  if (leaf->empty() || *leaf == "." || *leaf == "..") {
    *error = leaf->empty() ? EISDIR : EEXIST;
    return nullptr;
  }
  // "b" is looked for in ".", "/b" in "/", and "/a/b" in "/a".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::shared_ptr<Node> parent = Find(dir, error);
  if (parent && !parent->directory) {
    *error = ENOTDIR;
    return nullptr;
  }
  return parent;
}

// The unnamed argument has no effect on the answer.
int MemoryFileSystem::Status(const std::string& path, bool, HostStatus* status) {
  int e;
  std::shared_ptr<Node> node = Find(path, &e);
  if (!node) return e;
  status->kind = node->directory ? HostStatus::Kind::kDirectory : HostStatus::Kind::kRegular;
  status->writable = !node->read_only;
  status->size = node->size;
  // The device is the same for every node, so the inode number alone tells files apart.
  status->device = 1;
  status->inode = node->inode;
  status->modified_ns = node->modified;
  return 0;
}

int MemoryFileSystem::List(const std::string& dir, std::vector<std::string>* names) {
  int e;
  // An empty name means the current directory, though Find itself refuses an empty path.
  std::shared_ptr<Node> node = Find(dir.empty() ? "." : dir, &e);
  if (!node) return e;
  if (!node->directory) return ENOTDIR;
  names->clear();
  for (const auto& [name, entry] : node->entries) names->push_back(name);
  return 0;
}

int MemoryFileSystem::CurrentDirectory(std::string* path) {
  path->clear();
  for (const std::string& part : cwd_) *path += "/" + part;
  if (path->empty()) *path = "/";
  return 0;
}

// Gives the node the lowest free file number, as POSIX does, and lengthens the table only when no
// slot is free. EMFILE therefore comes only with kMaxOpenFiles files open at once.
int MemoryFileSystem::Adopt(std::shared_ptr<Node> node, HostAccess access, int* file) {
  for (size_t i = 0; i < open_.size(); ++i) {
    if (!open_[i]) {
      open_[i] = std::make_unique<OpenNode>(OpenNode{std::move(node), access});
      *file = static_cast<int>(i);
      return 0;
    }
  }
  if (open_.size() >= kMaxOpenFiles) return EMFILE;
  open_.push_back(std::make_unique<OpenNode>(OpenNode{std::move(node), access}));
  *file = static_cast<int>(open_.size() - 1);
  return 0;
}

// Null for a number out of range and also for a closed one, whose slot is empty. Callers turn both
// into EBADF.
MemoryFileSystem::OpenNode* MemoryFileSystem::Opened(int file) {
  if (file < 0 || static_cast<size_t>(file) >= open_.size()) return nullptr;
  return open_[static_cast<size_t>(file)].get();
}

int MemoryFileSystem::Open(const std::string& path, HostAccess access, int* file) {
  int e;
  std::shared_ptr<Node> node = Find(path, &e);
  if (!node) return e;
  // A directory can be opened for reading, but Read then answers EISDIR.
  if (node->directory && access != HostAccess::kRead) return EISDIR;
  if (node->read_only && access != HostAccess::kRead) return EACCES;
  return Adopt(std::move(node), access, file);
}

int MemoryFileSystem::Create(const std::string& path, bool read_only, int* file) {
  std::string leaf;
  int e;
  std::shared_ptr<Node> parent = Parent(path, &leaf, &e);
  if (!parent) return e;
  // Looking the name up this way adds an empty entry if there was none. It is filled below before
  // anything can return, so no null node stays in the tree.
  std::shared_ptr<Node>& slot = parent->entries[leaf];
  if (slot) {
    if (slot->directory) return EISDIR;
    if (slot->read_only) return EACCES;
    // An existing file is emptied in place: it keeps its inode, and other openings see it become
    // empty.
    slot->Resize(0);
  } else {
    slot = std::make_shared<Node>(&used_);
    slot->inode = next_inode_++;
    // Applies to later openings; the one returned here can still write. The flag is not applied to
    // a file that already existed.
    slot->read_only = read_only;
  }
  return Adopt(slot, HostAccess::kReadWrite, file);
}

int MemoryFileSystem::CreateTemporary(const std::string& dir, std::string_view prefix, int* file,
                                      std::string* path) {
  int e;
  std::shared_ptr<Node> parent = Find(dir.empty() ? "." : dir, &e);
  if (!parent) return e;
  if (!parent->directory) return ENOTDIR;
  std::string name;
  // The counter moves on with every try, so taken names are passed over and a name is not offered
  // twice.
  do {
    name = std::string(prefix) + std::to_string(next_temporary_++);
  } while (parent->entries.count(name) != 0);
  auto node = std::make_shared<Node>(&used_);
  node->inode = next_inode_++;
  parent->entries[name] = node;
  *path = dir.empty() ? name : dir == "/" ? "/" + name : dir + "/" + name;
  return Adopt(std::move(node), HostAccess::kReadWrite, file);
}

int MemoryFileSystem::Close(int file) {
  if (!Opened(file)) return EBADF;
  // The slot is emptied but not removed, so the other file numbers keep their meaning. If the name
  // has been removed too, the node is freed here.
  open_[static_cast<size_t>(file)].reset();
  return 0;
}

int MemoryFileSystem::StatusOf(int file, HostStatus* status) {
  // Goes by the open file and not by a path, so it works even after the file's name has gone.
  OpenNode* f = Opened(file);
  if (!f) return EBADF;
  status->kind = f->node->directory ? HostStatus::Kind::kDirectory : HostStatus::Kind::kRegular;
  status->writable = !f->node->read_only;
  status->size = f->node->size;
  status->device = 1;
  status->inode = f->node->inode;
  status->modified_ns = f->node->modified;
  return 0;
}

int MemoryFileSystem::Read(int file, uint8_t* buffer, size_t count, int64_t position,
                           size_t* done) {
  *done = 0;
  OpenNode* f = Opened(file);
  if (!f || f->access == HostAccess::kWrite) return EBADF;
  if (f->node->directory) return EISDIR;
  // kHere reads at the file's own position and moves it on; an explicit position leaves it alone.
  const int64_t at = position == kHere ? f->position : position;
  if (at < 0) return EINVAL;
  const Node& node = *f->node;
  // At or beyond the end nothing is read and the result is still 0, so *done == 0 is how the
  // caller sees the end of the file.
  if (at < node.size) {
    *done = std::min(count, static_cast<size_t>(node.size - at));
    node.Load(at, buffer, *done);
  }
  if (position == kHere) f->position += static_cast<int64_t>(*done);
  return 0;
}

// The greatest length this file may have, not the bytes still free. With a capacity of 100, 70 in
// use and 30 of them this file's, the others hold 40 and the answer is 60. Without a capacity it
// is the largest int64_t.
uint64_t MemoryFileSystem::Room(const Node& node) const {
  if (!capacity) return UINT64_MAX / 2;
  const uint64_t in_use = used();
  const auto own = static_cast<uint64_t>(node.size);
  const uint64_t others = in_use - own;
  return *capacity > others ? *capacity - others : 0;
}

int MemoryFileSystem::Write(int file, const uint8_t* buffer, size_t count, int64_t position,
                            size_t* done) {
  *done = 0;
  OpenNode* f = Opened(file);
  if (!f || f->access == HostAccess::kRead) return EBADF;
  const int64_t at = position == kHere ? f->position : position;
  if (at < 0) return EINVAL;
  const uint64_t end = static_cast<uint64_t>(at) + count;
  const uint64_t room = Room(*f->node);
  uint64_t stored = count;
  // Stores what fits, as a disk that fills up does. With room for 60, writing 20 bytes at 50
  // stores 10; the next write, at 60, can store nothing and gives ENOSPC.
  if (end > room) stored = room > static_cast<uint64_t>(at) ? room - static_cast<uint64_t>(at) : 0;
  if (stored == 0 && count > 0) return ENOSPC;
  f->node->Store(at, buffer, stored);
  *done = stored;
  if (position == kHere) f->position += static_cast<int64_t>(stored);
  return 0;
}

int MemoryFileSystem::Seek(int file, int64_t offset, int whence, int64_t* result) {
  OpenNode* f = Opened(file);
  if (!f) return EBADF;
  // An unknown whence leaves -1, which is refused below as EINVAL. A target beyond the end is
  // allowed, and a later write there leaves a gap of zeros.
  int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : -1;
  if (whence == SEEK_END) target = f->node->size + offset;
  if (target < 0) return EINVAL;
  f->position = target;
  *result = target;
  return 0;
}

int MemoryFileSystem::Truncate(int file, int64_t length) {
  OpenNode* f = Opened(file);
  if (!f || f->access == HostAccess::kRead) return EBADF;
  if (length < 0) return EINVAL;
  Node& node = *f->node;
  // Only lengthening is checked, so a file can be cut even when the capacity is already exceeded.
  if (length > node.size && static_cast<uint64_t>(length) > Room(node)) {
    return ENOSPC;
  }
  node.Resize(length);
  return 0;
}

int MemoryFileSystem::FreeSpace(const std::string& path, uint64_t* free_bytes,
                                uint64_t* total_bytes) {
  int e;
  // The path only has to exist; the figures are the same for the whole file system.
  if (!Find(path.empty() ? "." : path, &e)) return e;
  constexpr uint64_t kUnlimited = uint64_t{1} << 40;
  const uint64_t total = capacity.value_or(kUnlimited);
  const uint64_t in_use = used();
  *free_bytes = total > in_use ? total - in_use : 0;
  *total_bytes = total;
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string from_leaf, to_leaf;
  int e;
  // Both ends are resolved and checked before the tree is touched, so a failed rename changes
  // nothing.
  std::shared_ptr<Node> from_dir = Parent(from, &from_leaf, &e);
  if (!from_dir) return e;
  auto it = from_dir->entries.find(from_leaf);
  if (it == from_dir->entries.end()) return ENOENT;
  std::shared_ptr<Node> to_dir = Parent(to, &to_leaf, &e);
  if (!to_dir) return e;
  std::shared_ptr<Node> node = it->second;
  if (auto target = to_dir->entries.find(to_leaf); target != to_dir->entries.end()) {
    // Renaming a file to itself must stop here, because the steps below would take it out and put
    // it back for nothing.
    if (target->second == node) return 0;
    if (target->second->directory && !node->directory) return EISDIR;
    if (!target->second->directory && node->directory) return ENOTDIR;
    // A directory may replace another only if that one is empty.
    if (target->second->directory && !target->second->entries.empty()) return ENOTEMPTY;
  }
  // The local pointer keeps the node alive between leaving the old name and taking the new one. A
  // file replaced at the new name lives on while it is open.
  from_dir->entries.erase(it);
  to_dir->entries[to_leaf] = std::move(node);
  return 0;
}

int MemoryFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  int e;
  // The source is looked up first, so a missing source gives ENOENT even when the new name is
  // taken.
  if (!Find(from, &e)) return e;
  HostStatus ignored;
  // Any other failure on the new name is left for Rename to report.
  if (Status(to, false, &ignored) == 0) return EEXIST;
  return Rename(from, to);
}

int MemoryFileSystem::Remove(const std::string& path) {
  std::string leaf;
  int e;
  std::shared_ptr<Node> dir = Parent(path, &leaf, &e);
  if (!dir) return e;
  auto it = dir->entries.find(leaf);
  if (it == dir->entries.end()) return ENOENT;
  if (it->second->directory) return EISDIR;
  // Only the name goes. Openings of the file keep the node, and its length still counts, until the
  // last one is closed.
  dir->entries.erase(it);
  return 0;
}

int MemoryFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  int file;
  if (int e = Create(path, false, &file); e != 0) return e;
  // Goes straight to the node and past Write, so the capacity is not applied and the whole text is
  // stored.
  open_[static_cast<size_t>(file)]->node->Store(0, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size());
  return Close(file);
}

std::optional<std::string> MemoryFileSystem::ReadFile(const std::string& path) const {
  int e;
  std::shared_ptr<Node> node = Find(path, &e);
  // A missing path and a directory both give no value, while an empty file gives an empty string.
  if (!node || node->directory) return std::nullopt;
  return node->Bytes();
}

int MemoryFileSystem::MakeDirectory(const std::string& path) {
  std::string leaf;
  int e;
  // The parent must already exist; only the last directory is made.
  std::shared_ptr<Node> parent = Parent(path, &leaf, &e);
  if (!parent) return e;
  if (parent->entries.count(leaf) != 0) return EEXIST;
  auto node = std::make_shared<Node>(&used_);
  node->directory = true;
  node->inode = next_inode_++;
  parent->entries[leaf] = std::move(node);
  return 0;
}

int MemoryFileSystem::ChangeDirectory(const std::string& path) {
  int e;
  // The path is resolved in full before cwd_ changes, which also rules out an empty path before
  // front() is used below.
  std::shared_ptr<Node> node = Find(path, &e);
  if (!node) return e;
  if (!node->directory) return ENOTDIR;
  std::vector<std::string> cwd = path.front() == '/' ? std::vector<std::string>{} : cwd_;
  // The tree has no links, so the names can be worked out as text: from /a/b, "../c" drops "b" and
  // adds "c", giving /a/c.
  for (const std::string& part : Components(path)) {
    if (part == "..") {
      if (!cwd.empty()) cwd.pop_back();
    } else if (part != ".") {
      cwd.push_back(part);
    }
  }
  cwd_ = std::move(cwd);
  return 0;
}

int MemoryFileSystem::SetReadOnly(const std::string& path, bool read_only) {
  int e;
  std::shared_ptr<Node> node = Find(path, &e);
  if (!node) return e;
  // Open and Create look at this flag, Write does not, so a file already open for writing stays
  // writable.
  node->read_only = read_only;
  return 0;
}

// Closed files leave empty slots behind, so the slots in use are counted and not the table's
// length.
int MemoryFileSystem::open_files() const {
  return static_cast<int>(
      std::count_if(open_.begin(), open_.end(), [](const auto& f) { return f != nullptr; }));
}

}  // namespace mode13
