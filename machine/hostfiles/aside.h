// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files or none: the host side of the files the program must never leave half made.
//
// While a name is expected, DOS's create of it makes a new temporary file beside it (same
// directory, a hidden name of its own) and every write goes there. Placing then puts the
// expected files under their own names together, only if none of them lost a write (a full
// disk, a file-size limit); discarding removes them and leaves whatever had the names alone.
// A signal that would end the program at once removes the temporary files first; one the
// front-end turns into Interrupted unwinds through a scope that discards them.
//
// The placing knows DOS only through DosNames, the little it asks of it; DOS in turn tells
// the placing of each create and close. How a placing that failed is reported to the
// program (as a run-time error) is the runtime's business.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mode13 {

class FileSystem;

// How a file written aside takes its name.
enum class Placing {
  kReplace,    // an existing file of the name is replaced in one step
  kNoReplace,  // an existing file of the name (in any case) is never replaced
};

// What the placing asks of the DOS whose names the files take.
class DosNames {
 public:
  // The file system the names live on.
  virtual FileSystem& NamesLiveOn() = 0;
  // The host path a DOS name resolves to, "" when it resolves to none. any_case: the path
  // is only to be compared with others ignoring case.
  virtual std::string HostPathOf(std::string_view dos_name, bool any_case) = 0;
  // Gives the host file at path the DOS name, replacing a file of that name or never: 0 or
  // the host errno (EEXIST when the name is taken).
  virtual int GiveName(const std::string& path, std::string_view dos_name, bool replace) = 0;
  // The host errno of the first write through an open handle that did not store all its
  // bytes, bytes still held back written first; 0 when all of them are on the host.
  virtual int LostWrite(uint16_t handle) = 0;

 protected:
  ~DosNames() = default;
};

// How putting the files in place ended.
struct Placed {
  enum class Outcome {
    kPlaced,       // every file has its name
    kWriteLost,    // a file lost a write (the disk was full): none was placed
    kNameTaken,    // a name not to be replaced was taken meanwhile
    kHostFailure,  // the host refused a rename: host_errno says why
  };
  Outcome outcome = Outcome::kPlaced;
  int host_errno = 0;
};

class AsideFiles {
 public:
  AsideFiles() = default;
  ~AsideFiles();
  AsideFiles(const AsideFiles&) = delete;
  AsideFiles& operator=(const AsideFiles&) = delete;

  // From now on a create of this DOS name goes to a temporary file.
  void Expect(DosNames& dos, std::string_view dos_name, Placing how);
  // Dos: the host path to create for the path a name resolved to; for an expected one a new
  // empty temporary file beside it ("" with *host_errno set when it cannot be made). A file
  // made new here is handed over open in *open_file, which the create takes as it is (it is
  // new and empty: opening it again to cut it would only cost host calls, and on some file
  // systems a write-out at its close); otherwise *open_file is -1 and the create opens the
  // path itself.
  std::string Creating(FileSystem& fs, const std::string& path, uint16_t handle, int* host_errno,
                       int* open_file);
  // Dos: the handle is closed; write_error is the host errno of the first write through it
  // that did not store all its bytes, or 0.
  void Closed(uint16_t handle, int write_error);
  // Puts every expected file that was created in its place, all or none: after a failure
  // nothing of this set is left, under either name. A name already given is taken back
  // only while it still holds the file this set gave it: never by name alone, since another
  // program may have put a file of its own there meanwhile.
  Placed Place(DosNames& dos);
  // Removes the temporary files and forgets the names.
  void Discard();
  bool empty() const { return files_.empty(); }

 private:
  struct File {
    std::string dos_name;
    std::string target;  // the host path the name resolved to when it was expected
    Placing how = Placing::kNoReplace;
    std::string temporary;  // "" until created
    int handle = -1;        // open on the temporary file, or -1
    bool lost = false;
    int slot = -1;  // where the signal handler finds the temporary name
    // The file itself (never replacing: it may be taken back from its name).
    bool identified = false;
    uint64_t device = 0, inode = 0;
  };
  void Remove(File& file);
  std::vector<File> files_;
  FileSystem* fs_ = nullptr;  // the one the expected names live on
};

}  // namespace mode13
