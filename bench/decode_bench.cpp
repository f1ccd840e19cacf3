// Decoding speed of the GIF raster decoder, beside giflib on the same files in the same run.
//
// Timed is the decoding proper, from the end of the header to the last pixel: ours is
// ReadImageAndDecode into an open, pre-sized TEMP.RAW (separator, descriptor, the loads of
// 61,440 bytes, one seek and one write per row, the final seek); giflib's is DGifSlurp
// into memory. Opening the files and reading the header are outside the timing for both.
// The two are timed in turn inside one benchmark per file, which reports Mpix/s for each
// and their ratio.
//
// The row writes are system calls, two per row, which cost about as much as decoding a
// few hundred pixels: for narrow images they are most of our time. The NoRowIo variants
// show the decoder alone: the machine's DOS refuses the row seeks and writes before they
// reach the host (every other step, the loads included, is as before).
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "dos/dosfile.h"
#include "gif/decoder.h"
#include "gif/gifheader.h"
#include "rawfile/workfile.h"
#include "tests/gif_fixtures.h"

#ifdef MODE13_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace mode13::giftest {
namespace {

namespace fs = std::filesystem;

const fs::path kPhotos = fs::path(MODE13_TEST_DATA) / "corpus" / "derived87a";

#ifdef MODE13_HAVE_GIFLIB
// Seconds DGifSlurp takes for the file; the pixel count through *pixels.
double TimeGiflib(const std::string& path, double* pixels) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return 0;
  const auto start = std::chrono::steady_clock::now();
  const int slurped = DGifSlurp(gif);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (slurped == GIF_OK && gif->ImageCount > 0) {
    const GifImageDesc& d = gif->SavedImages[0].ImageDesc;
    *pixels = double(d.Width) * d.Height;
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
  }
  DGifCloseFile(gif, &error);
  return seconds;
}
#endif

void BM_Decode(benchmark::State& state, const std::string& name, bool row_io) {
  const std::string path = (kPhotos / (name + ".gif")).string();
  GifPc pc;
  State& s = pc.s;
  // TEMP.RAW is built once; each pass decodes into it again.
  s.pc.files.OpenRead(kGifFile, path);
  ReadGifHeader(s, s.ImageWidth, s.ImageHeight, s.ColourCount, s.PaletteBuffer);
  const auto gif = static_cast<uint16_t>(s.pc.files.Handle(kGifFile));
  uint16_t error = 0;
  const uint32_t after_header = s.pc.dos.Seek(gif, 1, 0, &error);
  BuildWorkFile(s);
  int16_t work = OpenWorkFile(s);
  auto gif_handle = static_cast<int16_t>(gif);
  if (!row_io) {
    s.pc.dos.fault = [](DosCall call) {
      return call == DosCall::kSeek || call == DosCall::kWrite ? ENOSPC : 0;
    };
  }
  const double pixels = double(s.ImageWidth) * s.ImageHeight;

  using Clock = std::chrono::steady_clock;
  double ours_seconds = 0, giflib_seconds = 0, giflib_pixels = 0;
  for (auto _ : state) {
    auto fault = std::exchange(s.pc.dos.fault, nullptr);
    s.pc.dos.Seek(gif, 0, static_cast<int32_t>(after_header), &error);
    s.pc.dos.fault = std::move(fault);
    std::string message;
    const auto start = Clock::now();
    GifDecoder decoder(s);
    decoder.SetDecoderOutput(work);
    decoder.SetDecoderInput(s.PictureBuffer, s.WorkBuffer, gif_handle);
    decoder.ReadImageAndDecode(message);
    ours_seconds += std::chrono::duration<double>(Clock::now() - start).count();
#ifdef MODE13_HAVE_GIFLIB
    giflib_seconds += TimeGiflib(path, &giflib_pixels);
#endif
  }
  s.pc.dos.fault = nullptr;
  CloseHandle(s, work);
  const double mpix = pixels * static_cast<double>(state.iterations()) / 1e6;
  state.counters["ours_Mpix/s"] = mpix / ours_seconds;
  if (giflib_seconds > 0 && giflib_pixels == pixels) {
    state.counters["giflib_Mpix/s"] = mpix / giflib_seconds;
    state.counters["ratio"] = giflib_seconds / ours_seconds;
  }
}

const char* const kFiles[] = {
    "wuffs__harvesters",    "wuffs__hibiscus.primitive", "wuffs__hibiscus.regular",
    "wuffs__bricks-dither", "wuffs__bricks-gray",        "wuffs__bricks-nodither",
};

[[maybe_unused]] const bool kRegistered = [] {
  for (bool row_io : {true, false}) {
    for (const char* name : kFiles) {
      const std::string title = std::string(row_io ? "GifDecode/" : "GifDecodeNoRowIo/") + name;
      benchmark::RegisterBenchmark(title.c_str(), BM_Decode, std::string(name), row_io)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0);
    }
  }
  return true;
}();

}  // namespace
}  // namespace mode13::giftest
