// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding speed of the GIF raster decoder, beside Wuffs and giflib on the same files in
// the same run.
//
// Timed is the decoding proper, from the end of the header to the last pixel: ours is
// ReadImageAndDecode into an open, pre-sized TEMP.RAW (separator, descriptor, the loads of
// 61,440 bytes, one seek and one write per row, the final seek); Wuffs' is its first frame
// from the file's bytes in memory to palette indices in memory (header included); giflib's
// is DGifSlurp into memory. Opening the files and reading our header are outside the
// timing. The three take turns inside one benchmark per file, in an order that rotates
// from one iteration to the next, and the benchmark reports Mpix/s for each and our speed
// as a multiple of theirs (ratio_wuffs, ratio_giflib). Before timing, Wuffs' indices are
// checked against our TEMP.RAW.
//
// The row writes are system calls, two per row, which cost about as much as decoding a
// few hundred pixels: for narrow images they are a good part of our time. The NoRowIo
// variants show the decoder alone: the machine's DOS refuses the row seeks and writes
// before they reach the host (every other step, the loads included, is as before).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/photo_gif.h"
#include "bench/wuffs_gif.h"
#include "doscalls/doscalls.h"
#include "gif/decoder.h"
#include "gif/gifheader.h"
#include "workfile/workfile.h"
#include "tests/gif_fixtures.h"

#ifdef MODE13_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace mode13::giftest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kPhotos = fs::path(MODE13_TEST_DATA) / "corpus" / "derived87a";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

#ifdef MODE13_HAVE_GIFLIB
// Seconds DGifSlurp takes for the file; false when it failed.
bool TimeGiflib(const std::string& path, double pixels, double* seconds) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  const auto start = Clock::now();
  const int slurped = DGifSlurp(gif);
  *seconds += Since(start);
  bool ok = false;
  if (slurped == GIF_OK && gif->ImageCount > 0) {
    const GifImageDesc& d = gif->SavedImages[0].ImageDesc;
    ok = double(d.Width) * d.Height == pixels;
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
  }
  DGifCloseFile(gif, &error);
  return ok;
}
#endif

void BM_Decode(benchmark::State& state, const fs::path& path, bool row_io) {
  GifPc pc;
  State& s = pc.s;
  // TEMP.RAW is built once; each pass decodes into it again.
  s.pc.files.OpenRead(kGifFile, path.string());
  ReadGifHeader(s, s.ImageWidth, s.ImageHeight, s.ColourCount, s.PaletteBuffer);
  const auto gif = static_cast<uint16_t>(s.pc.files.Handle(kGifFile));
  uint16_t error = 0;
  const uint32_t after_header = s.pc.dos.Seek(gif, 1, 0, &error);
  BuildWorkFile(s);
  int16_t work = OpenWorkFile(s);
  auto gif_handle = static_cast<int16_t>(gif);
  const double pixels = double(s.ImageWidth) * s.ImageHeight;

  const Bytes file = ReadFile(path);
  const auto* file_bytes = reinterpret_cast<const uint8_t*>(file.data());
  std::vector<uint8_t> wuffs_pixels(static_cast<size_t>(pixels));
  if (WuffsGifDecode(file_bytes, file.size(), wuffs_pixels.data(), wuffs_pixels.size()) != 0 ||
      Bytes(wuffs_pixels.begin(), wuffs_pixels.end()) != pc.TempRaw()) {
    state.SkipWithError("Wuffs' indices differ from TEMP.RAW");
    return;
  }

  if (!row_io) {
    s.pc.dos.fault = [](DosCall call) {
      return call == DosCall::kSeek || call == DosCall::kWrite ? ENOSPC : 0;
    };
  }
  double ours = 0, wuffs = 0, giflib = 0;
  bool giflib_ok = true;
  const auto decode_ours = [&] {
    auto fault = std::exchange(s.pc.dos.fault, nullptr);
    s.pc.dos.Seek(gif, 0, static_cast<int32_t>(after_header), &error);
    s.pc.dos.fault = std::move(fault);
    std::string message;
    const auto start = Clock::now();
    GifDecoder decoder(s);
    decoder.SetDecoderOutput(work);
    decoder.SetDecoderInput(s.PictureBuffer, s.WorkBuffer, gif_handle);
    decoder.ReadImageAndDecode(message);
    ours += Since(start);
  };
  const auto decode_wuffs = [&] {
    const auto start = Clock::now();
    WuffsGifDecode(file_bytes, file.size(), wuffs_pixels.data(), wuffs_pixels.size());
    benchmark::DoNotOptimize(wuffs_pixels.data());
    wuffs += Since(start);
  };
  const auto decode_giflib = [&] {
#ifdef MODE13_HAVE_GIFLIB
    giflib_ok = TimeGiflib(path.string(), pixels, &giflib) && giflib_ok;
#endif
  };
  int turn = 0;
  for (auto _ : state) {
    switch (turn++ % 3) {
      case 0:
        decode_ours(), decode_wuffs(), decode_giflib();
        break;
      case 1:
        decode_wuffs(), decode_giflib(), decode_ours();
        break;
      default:
        decode_giflib(), decode_ours(), decode_wuffs();
    }
  }
  s.pc.dos.fault = nullptr;
  CloseHandle(s, work);
  const double mpix = pixels * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ours_Mpix/s"] = mpix / ours;
  state.counters["wuffs_Mpix/s"] = mpix / wuffs;
  state.counters["ratio_wuffs"] = wuffs / ours;
  if (giflib > 0 && giflib_ok) {
    state.counters["giflib_Mpix/s"] = mpix / giflib;
    state.counters["ratio_giflib"] = giflib / ours;
  }
}

// The speed set.
const char* const kFiles[] = {
    "wuffs__harvesters",    "wuffs__hibiscus.primitive", "wuffs__hibiscus.regular",
    "wuffs__bricks-dither", "wuffs__bricks-gray",        "wuffs__bricks-nodither",
};

// The set of pictures nobody tuned for, made by bench/make_gif_set.py with four encoders into
// the directory MODE13_GIF_SET names (`make bench` makes it in build-release/gif-set).
std::vector<std::pair<std::string, fs::path>> PictureSet() {
  std::vector<std::pair<std::string, fs::path>> set;
  const char* dir = std::getenv("MODE13_GIF_SET");
  std::error_code error;
  if (dir == nullptr || !fs::is_directory(dir, error)) return set;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".gif") {
      // Absolute: each benchmark's machine makes a directory of its own the current one.
      set.emplace_back("set/" + entry.path().stem().string(), fs::absolute(entry.path()));
    }
  }
  std::sort(set.begin(), set.end());
  return set;
}

[[maybe_unused]] const bool kRegistered = [] {
  std::vector<std::pair<std::string, fs::path>> pictures;
  for (const char* name : kFiles) {
    fs::path file = kPhotos / name;
    file += ".gif";
    pictures.emplace_back(name, file);
  }
  pictures.emplace_back("photo-2048x2048", fs::path());
  for (auto& picture : PictureSet()) pictures.push_back(std::move(picture));
  for (bool row_io : {true, false}) {
    for (const auto& [name, file] : pictures) {
      std::string title = row_io ? "GifDecode/" : "GifDecodeNoRowIo/";
      title += name;
      benchmark::RegisterBenchmark(title.c_str(),
                                   [file = file, row_io](benchmark::State& state) {
                                     // The photo-like picture is made when it is first wanted, not
                                     // at start-up.
                                     BM_Decode(state, file.empty() ? bench::BigPhotoGif() : file,
                                               row_io);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0);
    }
  }
  return true;
}();

}  // namespace
}  // namespace mode13::giftest
