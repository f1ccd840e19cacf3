// SPDX-License-Identifier: GPL-3.0-or-later
// DOS file names on the host's files. A name ends at its first NUL byte if it carries one,
// "\" and "/" both separate directories, a leading "C:" (the current drive) is dropped and
// any other drive letter names a drive that does not exist (error 15). Drive C is the host's
// file system: a name that starts with a separator starts at the host's root, any other name
// at the current directory. Every component of a name is looked up ignoring case, as DOS
// does, so TEMP.RAW and temp.raw are one file: an exact match is taken first, else the
// directory is searched for one that differs only in case; a new file keeps the spelling
// given. A name with nothing after its last separator (or nothing at all) names no file:
// error 3. Nor does one whose last component has an empty base name (".gif", "dir\.gif"),
// which DOS cannot hold: such a file is not found (error 2), and cannot be created (error 3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/hostfiles/filesystem.h"

namespace mode13 {

// What a name is looked up for. kCompare: the path is only compared with others ignoring
// case, so a last component that is not there as spelt is not searched for in other
// spellings (which saves reading the directory).
enum class NamePurpose { kFind, kCreate, kCompare };

struct ResolvedName {
  std::string path;    // the host path; "" when the name resolves to none
  uint16_t error = 0;  // the DOS error when it does not
  int host_errno = 0;  // the host's failure behind it (0 when DOS itself refuses the name)
};

ResolvedName ResolveDosName(FileSystem& fs, std::string_view name,
                            NamePurpose purpose = NamePurpose::kFind);

}  // namespace mode13
