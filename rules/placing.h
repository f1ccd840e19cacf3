// SPDX-License-Identifier: GPL-3.0-or-later
// How a file written aside takes its name when nothing may be replaced: whoever else puts a
// file under the name first keeps it, and this one stays aside.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace mode13::rules {

// Renames from to to unless to exists, at once; 0, EEXIST when the name was taken, or the
// errno of the failure.
inline int RenameWithoutReplacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) return e;
#endif
  // A file system without the no-replace rename: a hard link fails just as surely when the
  // name is taken, so only one of two racing programs gets it.
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

}  // namespace mode13::rules
