// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/dos/names.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "machine/dos/dos_error.h"
#include "rules/text.h"

namespace mode13 {

namespace {

using namespace dos_error;

using rules::IsSeparator;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Join(const std::string& dir, std::string_view component) {
  if (dir.empty()) return std::string(component);
  if (dir == "/") return "/" + std::string(component);
  return dir + "/" + std::string(component);
}

// An entry of dir whose name differs from component only in case; when several do, the
// first in byte order, so that the answer does not depend on the directory's order.
std::optional<std::string> FindIgnoringCase(FileSystem& fs, const std::string& dir,
                                            std::string_view component) {
  std::string found;
  if (fs.FindIgnoringAsciiCase(dir, component, &found) != 0 || found.empty()) return std::nullopt;
  return found;
}

// DOS keeps a name as a base of up to eight characters and an extension; a name whose base
// is empty (".GIF") is none that DOS can hold. "." and ".." are the directories themselves.
bool EmptyBase(std::string_view component) {
  return component.front() == '.' && component != "." && component != "..";
}

std::string_view UpToNul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

// Drops a leading "C:", the current drive. False for any other drive letter, a drive that
// does not exist; a name whose second character is ":" after something else keeps it.
bool DropDrive(std::string_view* name) {
  if (name->size() < 2 || (*name)[1] != ':') return true;
  const char drive = (*name)[0];
  if (drive == 'C' || drive == 'c') {
    name->remove_prefix(2);
    return true;
  }
  return !IsLetter(drive);
}

// The components between separators, repeated separators counting as one. None when the
// name is empty or ends in a separator: then it names no file.
std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> components;
  if (name.empty() || IsSeparator(name.back())) return components;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) components.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

// Walks a name's components down from where it starts, one directory at a time.
class Walk {
 public:
  Walk(FileSystem& fs, NamePurpose purpose) : fs_(fs), purpose_(purpose) {}

  ResolvedName Resolve(std::string_view name) {
    name = UpToNul(name);
    if (!DropDrive(&name)) return Refused(kInvalidDrive);
    const std::vector<std::string_view> components = Components(name);
    if (components.empty()) return Refused(kPathNotFound);

    std::string path = IsSeparator(name.front()) ? "/" : "";
    for (size_t i = 0; i + 1 < components.size(); ++i) {
      if (!EnterDirectory(&path, components[i])) return std::move(result_);
    }
    if (!TakeFile(&path, components.back())) return std::move(result_);
    // Checked once the directories are known to be there, so that a missing directory is
    // still a missing path.
    if (EmptyBase(components.back())) {
      return Refused(purpose_ == NamePurpose::kCreate ? kPathNotFound : kFileNotFound);
    }
    result_.path = std::move(path);
    return std::move(result_);
  }

 private:
  // A directory on the way: it must be there, in some spelling, and be a directory.
  bool EnterDirectory(std::string* path, std::string_view component) {
    std::optional<std::string> entry = Entry(*path, component, true);
    if (!entry) return false;
    if (entry->empty()) return Failed(ENOENT);
    HostStatus st;
    int e = fs_.Status(*entry, true, &st);
    if (e == 0 && st.kind != HostStatus::Kind::kDirectory) e = ENOTDIR;
    if (e != 0) return Failed(e);
    *path = std::move(*entry);
    return true;
  }

  // The file itself: in the spelling found, or as given when there is none (a file to be
  // made). A path only compared is taken as given when the file is not there as spelt.
  bool TakeFile(std::string* path, std::string_view component) {
    std::optional<std::string> entry = Entry(*path, component, purpose_ != NamePurpose::kCompare);
    if (!entry) return false;
    *path = entry->empty() ? Join(*path, component) : std::move(*entry);
    return true;
  }

  // The host path of dir's entry named component: as spelt when it is there, else (when
  // other spellings are searched) the one that differs only in case; "" when there is
  // neither. Nothing, the failure kept, when the host cannot say.
  std::optional<std::string> Entry(const std::string& dir, std::string_view component,
                                   bool other_spellings) {
    std::string spelt = Join(dir, component);
    HostStatus st;
    const int e = fs_.Status(spelt, false, &st);
    if (e == 0) return spelt;
    if (e != ENOENT) {
      Failed(e);
      return std::nullopt;
    }
    if (other_spellings) {
      if (auto match = FindIgnoringCase(fs_, dir, component)) return Join(dir, *match);
    }
    return std::string();
  }

  bool Failed(int host_errno) {
    result_.host_errno = host_errno;
    result_.error = host_errno == EACCES ? kAccessDenied : kPathNotFound;
    return false;
  }

  ResolvedName Refused(uint16_t error) {
    result_.error = error;
    return std::move(result_);
  }

  FileSystem& fs_;
  const NamePurpose purpose_;
  ResolvedName result_;
};

}  // namespace

ResolvedName ResolveDosName(FileSystem& fs, std::string_view name, NamePurpose purpose) {
  return Walk(fs, purpose).Resolve(name);
}

}  // namespace mode13
