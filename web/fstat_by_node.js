// SPDX-License-Identifier: GPL-3.0-or-later
// fstat of an open file by the file itself. Emscripten's own looks up again the name the file
// was opened under, so a file renamed while open (as a file written aside and then put in
// place is, TEMP.RAW among them) would seem gone: the program's look at what it holds open
// must not depend on a name that has moved.
mergeInto(LibraryManager.library, {
  __syscall_fstat64__deps: ['$SYSCALLS', '$FS'],
  __syscall_fstat64: function (fd, buf) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      var node = stream.node;
      return SYSCALLS.doStat(function () { return node.node_ops.getattr(node); },
                             stream.path, buf);
    } catch (e) {
      if (typeof FS === 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});
