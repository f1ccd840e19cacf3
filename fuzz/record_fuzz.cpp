// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the reader of the record of TEMP.RAW: the input is what a directory holds under
// TEMPRAW.INF. Whatever it is, reading it must neither fail nor take more than the few KiB a
// record has (nor hold more heap than the two files and the DOS's buffers, and a few copies
// of the text); a text that is read as a record must be written back the same (its fields
// survive a round trip) and be taken for TEMP.RAW's only when it names that very file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/machine_bound.h"
#include "host/workrecord.h"
#include "machine/dos/dos.h"
#include "machine/hostfiles/filesystem.h"
#include "tests/support/memory_filesystem.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool SameRecord(const mode13::host::WorkRecord& a, const mode13::host::WorkRecord& b) {
  return a.gif_name == b.gif_name && a.gif == b.gif && a.width == b.width && a.height == b.height &&
         a.raw.size == b.raw.size && a.raw.mtime_ns == b.raw.mtime_ns &&
         a.raw.device == b.raw.device && a.raw.inode == b.raw.inode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mode13;
  static MemoryFileSystem* const files = new MemoryFileSystem;
  const fuzz::HeapBound bound(fuzz::DiskBytes(size + 4, 2) + fuzz::kDosBuffers + 8 * size +
                                  fuzz::kSmallAllocations,
                              "the record target");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<host::WorkRecord> parsed = host::ParseWorkRecord(text);
  if (parsed) {
    const std::optional<host::WorkRecord> again =
        host::ParseWorkRecord(host::FormatWorkRecord(*parsed));
    if (!again || !SameRecord(*parsed, *again)) Fail("a record does not survive a round trip");
  }

  files->Clear();
  files->WriteFile("temp.raw", "four");
  files->WriteFile("tempraw.inf", text);
  Dos dos(*files);
  const std::optional<host::WorkRecord> read = host::ReadWorkRecord(dos);
  if (read && !parsed) Fail("a record read from a text that is none");
  if (read && size > host::kMostRecordBytes) Fail("a record read from a large file");
  if (read) {
    HostStatus raw;
    files->Status("temp.raw", true, &raw);
    if (read->raw.inode != raw.inode || read->raw.size != 4) Fail("another work file's record");
  }
  // The host's lines about it are made without failing.
  (void)host::DescribeWorkFile(dos);
  (void)host::ReuseWarning(dos, "IN.GIF", "in.gif");
  return 0;
}
