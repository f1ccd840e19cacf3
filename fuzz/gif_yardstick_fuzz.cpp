// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the GIF decoder against its yardstick: each input is written to a file on a disk
// in memory, read as GifFile by the header reader and decoded into TEMP.RAW, once by the
// converter's decoder and once by the step-by-step yardstick. Beyond the sanitizers'
// faults, any difference in what the two leave behind (work file, table, input buffer,
// palette, file position, DOS calls, error) is a failure, and so is more heap than the two
// runs' files, buffers and observations can hold. The yardstick goes one code at a
// time, so frames are kept small here: a frame of no pixels, or of more than 64 Ki, is left
// to the GIF target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz/gif_frame.h"
#include "fuzz/machine_bound.h"
#include "tests/gif_harness.h"

namespace {

// Pre-sizing a large screen costs more than it finds; larger screens go to an empty file.
constexpr uint64_t kFuzzPresizeLimit = 1u << 16;
constexpr uint64_t kMostFrameArea = 1u << 16;
constexpr uint64_t kDiskBytes = uint64_t{64} << 20;

mode13::MemoryFileSystem* Disk() {
  auto* disk = new mode13::MemoryFileSystem;
  disk->capacity = kDiskBytes;
  return disk;
}

// What one decoder's run may hold: the GIF and TEMP.RAW on its disk, the DOS's buffers, and
// what is kept of the run to compare: the work file (when small enough to be kept whole),
// the table, input buffer and palette, and the DOS calls, at most a write for each of the
// frame's rows and a read for each of the input's bytes, in a vector that may double.
constexpr uint64_t OneRun(uint64_t size) {
  using namespace mode13;
  constexpr uint64_t kCompared = 12288 + 61440 + 768;
  const uint64_t calls = 2 * (kMostFrameArea + size + 64) * sizeof(DosCall);
  return fuzz::DiskBytes(kDiskBytes + size, 2) + fuzz::kDosBuffers + giftest::kPresizeLimit +
         kCompared + calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mode13::giftest;
  const mode13::fuzz::Declared declared = mode13::fuzz::DeclaredSizes(data, size);
  if (declared.frame_area && (*declared.frame_area == 0 || *declared.frame_area > kMostFrameArea)) {
    return -1;
  }
  const Bytes gif(reinterpret_cast<const char*>(data), size);
  // One machine for each decoder, emptied between inputs: a new one costs more than a run.
  // Their files are in memory, which keeps the disk out of the loop.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // Each disk holds 64 MiB, as a real one holds what it has: a raster whose rows land far
  // apart in a large screen comes up short there instead of taking all the memory.
  static GifPc* const converter_pc = new GifPc(Disk());
  static GifPc* const step_pc = new GifPc(Disk());
  // Both runs' observations are held at once; the input is copied once.
  const mode13::fuzz::HeapBound bound(size + 2 * OneRun(size) + mode13::fuzz::kSmallAllocations,
                                      "the GIF yardstick target");
  converter_pc->Reuse();
  const Observed fast = RunDecodeOn(*converter_pc, gif, Decoder::kConverter, kFuzzPresizeLimit);
  step_pc->Reuse();
  const Observed step = RunDecodeOn(*step_pc, gif, Decoder::kStepByStep, kFuzzPresizeLimit);
  std::filesystem::current_path(cwd);
  if (!(fast == step)) {
    std::fprintf(stderr,
                 "decoders disagree: temp.raw %d, table %d, input %d, palette %d, position %d, "
                 "calls %d, error %d/%d\n",
                 fast.temp_raw == step.temp_raw, fast.table == step.table, fast.input == step.input,
                 fast.palette == step.palette, fast.gif_position == step.gif_position,
                 fast.calls == step.calls, fast.error, step.error);
    std::abort();
  }
  return 0;
}
