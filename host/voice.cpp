// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/voice.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/workrecord.h"
#include "machine/dos/names.h"
#include "machine/hostfiles/smallfiles.h"
#include "rules/names.h"
#include "rules/text.h"

namespace mode13::host {

namespace {

using rules::IsSeparator;

// The name without the ".GIF" the dialogue added: what the user typed.
std::string_view Typed(std::string_view input_name) {
  if (rules::EndsWithIgnoringAsciiCase(input_name, ".gif")) input_name.remove_suffix(4);
  return input_name;
}

std::string DirectoryPart(std::string_view name) {
  size_t at = name.size();
  while (at > 0 && !IsSeparator(name[at - 1])) --at;
  return std::string(name.substr(0, at));
}

// The GIF files in the directory a name points into, for a hint (at most three).
std::string GifsBeside(FileSystem& fs, std::string_view dos_name) {
  const std::string dir = DirectoryPart(dos_name);
  std::string host_dir;
  if (!dir.empty()) {
    host_dir = HostPath(std::string(dir) + "x", fs);
    if (host_dir.empty()) return {};
    host_dir.pop_back();
  }
  std::vector<std::string> entries;
  if (fs.List(host_dir, &entries) != 0) return {};
  // The first few in the order ls shows them, not the directory's own order.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  size_t count = 0;
  for (const std::string& name : entries) {
    if (name.size() > 4 && rules::EndsWithIgnoringAsciiCase(name, ".gif")) {
      if (names.size() < 3) names.push_back(name);
      ++count;
    }
  }
  if (names.empty()) return {};
  std::string list;
  for (const std::string& name : names) {
    list += list.empty() ? "" : ", ";
    list += name.substr(0, name.size() - 4);
  }
  if (count > names.size()) list += ", ...";
  return " (GIFs " + std::string(dir.empty() ? "here" : "in " + dir) + ": " + list + ")";
}

bool IsFile(FileSystem& fs, const std::string& path) {
  HostStatus st;
  return !path.empty() && fs.Status(path, true, &st) == 0 && st.kind == HostStatus::Kind::kRegular;
}

// A name as one word for the shell, quoted only when it needs to be.
std::string ForShell(const std::string& name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%~", c);
  });
  if (plain && !name.empty()) return name;
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command that turns a picture into a GIF87a the converter takes, beside the picture,
// under a name the converter takes and that no GIF there has yet.
std::string Widen(FileSystem& fs, const std::string& shown) {
  const std::string dir = DirectoryPart(shown);
  std::string base = shown.substr(dir.size());
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  const std::string gif = rules::FittingBaseName(base, [&](std::string_view name) {
    return IsFile(fs, HostPath(dir + std::string(name) + ".gif", fs));
  });
  return "huewiden " + ForShell(shown) + " -o " + ForShell(dir + gif + ".gif");
}

// For a name in the current directory that is too long: DOS's short name for it, free here.
std::string ShorterName(FileSystem& fs, std::string_view name) {
  if (name.find_first_of("/\\:") != std::string_view::npos) return {};
  const std::string short_name = rules::ShortName(name, [&](std::string_view candidate) {
    const std::string base(candidate);
    return IsFile(fs, HostPath(base + ".bld", fs)) || IsFile(fs, HostPath(base + ".plt", fs));
  });
  return short_name.empty() ? std::string() : " (" + short_name + " would do)";
}

std::string InputMissing(FileSystem& fs, std::string_view input_name, int host_errno) {
  const std::string typed(Typed(input_name));
  if (typed.empty()) {
    return "no name was typed: type the GIF's name without .GIF (PHOTO for PHOTO.GIF)";
  }
  const std::string path = HostPath(input_name, fs);
  if (path.empty()) {
    return "the directory of " + std::string(input_name) + " does not exist";
  }
  HostStatus st;
  if (fs.Status(path, true, &st) == 0) {
    if (st.kind == HostStatus::Kind::kDirectory) {
      return ShownName(input_name, fs) + " is a directory, not a GIF file";
    }
    return ShownName(input_name, fs) + " cannot be read (" +
           std::strerror(host_errno ? host_errno : EACCES) + ")";
  }
  // The name as typed names a file: typed with its extension, or a file without ".GIF".
  const std::string typed_path = HostPath(typed, fs);
  if (IsFile(fs, typed_path)) {
    const std::string shown = ShownName(typed, fs);
    if (rules::EndsWithIgnoringAsciiCase(typed, ".gif")) {
      return "type names without their extension (.GIF is added): type " +
             std::string(Typed(typed)) + " for " + shown;
    }
    const std::string what = WhatFileIs(typed_path, fs);
    if (what == "a GIF87a picture" || what == "a GIF89a picture") {
      return shown + " is " + what + " without .GIF in its name: mv " + shown + " " + shown +
             ".gif, then type " + typed;
    }
    return shown + " is " + what + "; only NAME.GIF is read: " + Widen(fs, shown) + " makes one";
  }
  return "there is no " + std::string(input_name) + GifsBeside(fs, input_name) +
         ": check the name (given without .GIF)";
}

std::string OutputExists(FileSystem& fs, std::string_view output_name) {
  const std::string bld_name = std::string(output_name) + ".bld";
  const std::string plt_name = std::string(output_name) + ".plt";
  const bool bld = IsFile(fs, HostPath(bld_name, fs));
  const bool plt = IsFile(fs, HostPath(plt_name, fs));
  std::string which;
  if (bld && plt) {
    which = ShownName(bld_name, fs) + " and " + ShownName(plt_name, fs) + " exist";
  } else {
    which = ShownName(bld ? bld_name : plt_name, fs) + " exists";
  }
  return which + ", and a picture is never replaced: choose another output name";
}

std::string BadSignature(FileSystem& fs, std::string_view input_name) {
  const std::string shown = ShownName(input_name, fs);
  const std::string what = WhatFileIs(HostPath(input_name, fs), fs);
  if (what == "empty") return shown + " is empty: it holds no picture at all";
  if (what == "not a picture") {
    return shown + " is not a picture (no GIF header): check the name";
  }
  if (what == "a GIF87a picture") {
    return shown + " has stray bytes before its GIF87a header: " + Widen(fs, shown) +
           " makes a clean one";
  }
  return shown + " is " + what + ", not GIF87a: " + Widen(fs, shown) + " makes one";
}

// What a name that is no plain file is, in a word: "a FIFO", "a device", ...; empty for a
// plain file or a name that is not there.
std::string KindOfNonFile(FileSystem& fs, const std::string& path) {
  HostStatus st;
  if (path.empty() || fs.Status(path, true, &st) != 0) return {};
  switch (st.kind) {
    case HostStatus::Kind::kRegular:
      return {};
    case HostStatus::Kind::kFifo:
      return "a FIFO (a named pipe)";
    case HostStatus::Kind::kDevice:
      return "a device";
    case HostStatus::Kind::kSocket:
      return "a socket";
    case HostStatus::Kind::kDirectory:
      return "a directory";
    default:
      return "not a plain file";
  }
}

// A symbolic link whose target is not there: the name is taken, yet nothing can be opened
// under it.
bool IsDanglingLink(FileSystem& fs, const std::string& path) {
  HostStatus st;
  return !path.empty() && fs.Status(path, false, &st) == 0 &&
         st.kind == HostStatus::Kind::kLink && fs.Status(path, true, &st) != 0;
}

// Error 58 at the save: a name of the pair was taken after the question found it free.
std::string PairNameTaken(FileSystem& fs, std::string_view output_name) {
  for (const char* extension : {".BLD", ".PLT"}) {
    const std::string name = std::string(output_name) + extension;
    const std::string path = HostPath(name, fs);
    if (IsDanglingLink(fs, path)) {
      return "run-time error 58: " + ShownName(name, fs) +
             " is a symbolic link to a file that does not exist, so the name is taken and "
             "nothing was saved: remove the link or choose another output name";
    }
  }
  // The name was free at the question; another run put its pair there since. Its files are
  // kept and this run's are gone, so no host error adds anything.
  return "run-time error 58: another run saved a picture under this output name meanwhile; "
         "its files are kept: run again with another name";
}

std::string RuntimeError(const RefusalNote& note, int host_errno, FileSystem& fs) {
  const long code = note.value;
  std::string why;
  switch (code) {
    case 61:
      why = "the disk is full: free some space and run it again";
      break;
    case 70:
      why = "a file is read-only or locked: make it writable (chmod u+w) or choose another name";
      break;
    case 53:
    case 76:
      why = "a file or directory it needs is missing";
      break;
    case 64:
    case 52:
      why = "a file name is not one DOS can use";
      break;
    case 5:
      why =
          "the GIF ends inside its header or colour table, or a name or position is out of "
          "range: the file is probably cut short";
      break;
    case 7:
      why = "there is not enough memory";
      break;
    case 58:
      return PairNameTaken(fs, note.name);
    case 54:
      // Only plain files are read as the GIF: a FIFO or a device might never end.
      if (const std::string kind = KindOfNonFile(fs, HostPath(note.name, fs)); !kind.empty()) {
        return "run-time error 54: " + ShownName(note.name, fs) + " is " + kind +
               ", not a file: only a GIF file can be converted";
      }
      why = "a file could not be read or written";
      break;
    default:
      why = "a file could not be read or written";
      break;
  }
  std::string line = "run-time error " + std::to_string(code) + ": " + why;
  if (host_errno != 0) line += std::string(" (") + std::strerror(host_errno) + ")";
  return line;
}

}  // namespace

std::string HostPath(std::string_view dos_name, FileSystem& fs) {
  return ResolveDosName(fs, dos_name).path;
}

std::string ShownName(std::string_view dos_name, FileSystem& fs) {
  const std::string path = HostPath(dos_name, fs);
  HostStatus st;
  if (path.empty() || fs.Status(path, true, &st) != 0) return std::string(dos_name);
  const size_t slash = path.rfind('/');
  return DirectoryPart(dos_name) + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string WhatFileIs(const std::string& path, FileSystem& fs) {
  std::string start;
  ReadStart(fs, path, 8, &start);
  if (start.empty()) return "empty";
  if (start.rfind("GIF87a", 0) == 0) return "a GIF87a picture";
  if (start.rfind("GIF89a", 0) == 0) return "a GIF89a picture";
  if (start.rfind("GIF", 0) == 0) return "a GIF of an unknown version";
  if (start.rfind("\x89PNG", 0) == 0) return "a PNG picture";
  if (start.rfind("\xFF\xD8\xFF", 0) == 0) return "a JPEG picture";
  if (start.rfind("BM", 0) == 0) return "a BMP picture";
  return "not a picture";
}

std::string ExplainRefusal(const RefusalNote& note, int host_errno, FileSystem& fs) {
  const std::string shown = ShownName(note.name, fs);
  switch (note.why) {
    case Refusal::kInputMissing:
      return InputMissing(fs, note.name, host_errno);
    case Refusal::kOutputTooLong:
      return "output names have at most 8 characters (directory included); " +
             std::string(note.name) + " has " + std::to_string(note.name.size()) +
             ShorterName(fs, note.name);
    case Refusal::kOutputNoBase:
      return "the output name \"" + std::string(note.name) +
             "\" has no file name after its directory";
    case Refusal::kOutputExists:
      return OutputExists(fs, note.name);
    case Refusal::kBadSignature:
      return BadSignature(fs, note.name);
    case Refusal::kNoDiskSpace:
      return Grouped(static_cast<uint64_t>(note.value)) +
             " bytes free are needed here for TEMP.RAW and the picture: free some space";
    case Refusal::kTooFewColours:
      return shown + " has " + std::to_string(note.value) +
             " colours and 32 or more are needed: " + Widen(fs, shown);
    case Refusal::kTooWide:
      return shown + " is " + Grouped(static_cast<uint64_t>(note.value)) +
             " pixels wide, 2,048 at most: " + Widen(fs, shown);
    case Refusal::kBadSeparator:
      return shown + " has no image after its header: the file is damaged or cut short; " +
             Widen(fs, shown) + " may save what is there";
    case Refusal::kRuntimeError:
      return RuntimeError(note, host_errno, fs);
    case Refusal::kWorkFileFailed:
      return "TEMP.RAW could not be made or opened (DOS error " + std::to_string(note.value) +
             (note.value == 5 ? ", access denied): it is read-only or not a file; make it "
                                "writable (chmod u+w TEMP.RAW) or remove it"
                              : "): check that this directory is writable and has room");
  }
  return {};
}

}  // namespace mode13::host
