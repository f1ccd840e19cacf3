// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the GIF reader: each input is written to a file on a disk in memory, read as
// GifFile by the header reader and decoded into TEMP.RAW by the converter's decoder. A
// finding is a sanitizer's fault, a hang, an error other than the run-time errors a damaged
// GIF raises, a work file that is not the screen's size, or more heap taken than the disk's
// files and the DOS's buffers hold (the decoder works in the PC's own memory). The yardstick comparison has a
// target of its own (gif_yardstick_fuzz), which costs several times as much per input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "doscalls/doscalls.h"
#include "fuzz/gif_frame.h"
#include "fuzz/machine_bound.h"
#include "gif/decoder.h"
#include "tests/gif_fixtures.h"
#include "tests/support/memory_filesystem.h"

namespace {

// Pre-sizing a large screen costs more than it finds; larger screens go to an empty file.
constexpr uint64_t kFuzzPresizeLimit = 1u << 16;
constexpr uint64_t kDiskBytes = uint64_t{4} << 20;
// A frame declared larger than this is decoded for as long as its codes last, which for a
// 64 KiB input can be minutes; the fuzzer learns nothing from them it does not learn from
// smaller ones.
constexpr uint64_t kMostFrameArea = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mode13::giftest;
  using mode13::kGifFile;
  const mode13::fuzz::Declared declared = mode13::fuzz::DeclaredSizes(data, size);
  if (declared.frame_area && *declared.frame_area > kMostFrameArea) return -1;
  // One machine, emptied between inputs: a new one costs more than a run. Its disk holds
  // 4 MiB, as a real one holds what it has: a raster whose rows land far apart in a large
  // screen comes up short there instead of filling memory with the gaps between them.
  static mode13::MemoryFileSystem* const disk = [] {
    auto* d = new mode13::MemoryFileSystem;
    d->capacity = kDiskBytes;
    return d;
  }();
  // (A machine comes with a directory of its own, which it makes the current one; the
  // fuzzer finds its corpus from where it started.)
  static GifPc* const pc = [] {
    const std::filesystem::path cwd = std::filesystem::current_path();
    auto* made = new GifPc(disk);
    std::filesystem::current_path(cwd);
    return made;
  }();
  pc->Reuse();
  // The input's copy, the disk's files (the GIF written whole beside what the capacity lets
  // TEMP.RAW have), the DOS's buffers and the small blocks of a run.
  const mode13::fuzz::HeapBound bound(size + mode13::fuzz::DiskBytes(kDiskBytes + size, 2) +
                                          mode13::fuzz::kDosBuffers +
                                          mode13::fuzz::kSmallAllocations,
                                      "the GIF target");
  mode13::State& s = pc->s;
  int error = 0;
  std::string header;
  // The run's own steps: the header, TEMP.RAW created and pre-sized (up to a limit), the
  // raster decoded into it. Only the outcome is looked at, not the bytes.
  try {
    pc->Open(Bytes(reinterpret_cast<const char*>(data), size));
    header = pc->Header();
    if (header.empty()) {
      std::string name = std::string("temp.raw") + '\0';
      int16_t attribute = 0, handle = 0, dos_error = 0;
      mode13::CreateFile(s, name, attribute, handle, dos_error);
      // The run writes the screen's rows one by one; here only the size counts, so the
      // file is made that long by one byte written at its end.
      const uint64_t screen = uint64_t{s.ImageWidth} * s.ImageHeight;
      if (screen > 0 && screen <= kFuzzPresizeLimit) {
        const auto h = static_cast<uint16_t>(handle);
        const uint8_t zero = 0;
        uint16_t dos_error16 = 0;
        s.pc.dos.Seek(h, 0, static_cast<int32_t>(screen - 1), &dos_error16);
        s.pc.dos.Write(h, &zero, 1, &dos_error16);
      }
      int16_t one = 1;
      mode13::SeekRecord(s, handle, one, one);
      auto gif_handle = static_cast<int16_t>(s.pc.files.Handle(kGifFile));
      mode13::GifDecoder decoder(s);
      decoder.SetDecoderOutput(handle);
      decoder.SetDecoderInput(s.PictureBuffer, s.WorkBuffer, gif_handle);
      std::string message;
      decoder.ReadImageAndDecode(message);
      mode13::CloseHandle(s, handle);
    }
  } catch (const mode13::RuntimeError& e) {
    error = e.code();
  }
  // A damaged GIF ends in its header or colour table (5), past its end (62) or with a
  // message; nothing else.
  if (error != 0 && error != 5 && error != 62) {
    std::fprintf(stderr, "unexpected run-time error %d\n", error);
    std::abort();
  }
  const uint64_t screen = uint64_t{declared.screen_width} * declared.screen_height;
  if (error == 0 && header.empty() && declared.screen_width > 0 && screen <= kFuzzPresizeLimit &&
      pc->TempRawSize() != screen) {
    std::fprintf(stderr, "TEMP.RAW of %ju bytes for a screen of %ju\n", pc->TempRawSize(),
                 static_cast<uintmax_t>(screen));
    std::abort();
  }
  return 0;
}
