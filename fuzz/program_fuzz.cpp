// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the whole program: start-up, the dialogue, the checks, decoding, both scalers,
// the colour search, saving, the zoom and the exit sequence, on the scripted front-end in a
// directory of its own. One input holds everything:
//
//   byte 0   the display (low two bits: colour with graphics, colour without, monochrome),
//            whether an earlier TEMP.RAW lies in the directory (bit 7), and whether the disk
//            really holds only a little more than what is on it (bit 6; bits 3-5 how much)
//   byte 1   the free disk space (low two bits: none, one byte short of the need, just
//            enough, plenty) and, above them, the answer to the reuse question
//   byte 2   how many keys follow (0..63)
//   keys     one byte each, a key of the dialogue, the estimate or the zoom (table below)
//   the rest the GIF
//
// The names are typed by the harness (the GIF is "in", the pair "out"), so that every input
// reaches the run. The run's directory is the root of a file system in memory, emptied for
// each input. Whatever the input, the program must end (normally, by a refusal, or
// because the keys ran out), touch no file but its own, and leave only whole picture files:
// 64,007 and 775 bytes with their headers right, both of a pair or neither, a picture made
// by interpolation equal to the columns and records the rules take from TEMP.RAW, and a
// TEMP.RAW that is either the earlier one untouched or a whole new one. Nor may it hold more
// heap than a new machine, its files and the harness's copies of them take.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/startup.h"
#include "frontend/scripted.h"
#include "fuzz/machine_bound.h"
#include "machine/hostfiles/filesystem.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "rules/picture_pair.h"
#include "rules/screen.h"
#include "state/state.h"
#include "tests/support/memory_filesystem.h"

namespace {

using mode13::Key;
namespace rules = mode13::rules;

// Screens whose pre-sizing costs more than it finds get no room on the disk.
constexpr uint64_t kLargestRaster = 1u << 20;
constexpr uint64_t kScreenRoom = 64784;

// What one run may hold: a new machine (the PC's memory and the DOS's buffers); the disk's
// files: the GIF, an earlier TEMP.RAW, the new one (a screen larger than kLargestRaster is
// given no room for it) and two pairs; the text screen the front-end keeps at each wait for
// a key (at most one for each key given, the names typed and the reuse answer); and the
// harness's copies: the GIF as it is written to the disk, and the files it checks, TEMP.RAW
// twice at most and each pair's picture as read and as interpolation makes it.
uint64_t MostHeld(uint64_t size) {
  using namespace mode13;
  constexpr uint64_t kPairs = 2 * (rules::kMemoryImageHeaderBytes * 2 + rules::kPictureBytes +
                                   rules::kPaletteBytes);
  constexpr uint64_t kTextScreen = uint64_t{rules::kTextColumns} * uint64_t{rules::kTextRows} * 2;
  constexpr uint64_t kWaits = 64 + 16;
  return Memory::kSize + fuzz::kDosBuffers +
         fuzz::DiskBytes(size + 64 + kLargestRaster + kPairs, 6) + 2 * kWaits * kTextScreen +
         size + 2 * kLargestRaster + 3 * kPairs + fuzz::kSmallAllocations;
}

const Key kKeys[] = {
    Key::Char('Y'),    Key::Char('y'),    Key::Char('N'),    Key::Char('n'),    Key::Char('I'),
    Key::Char('C'),    Key::Char('X'),    Key::Char(13),     Key::Char(27),     Key::Char('+'),
    Key::Char('-'),    Key::Char('2'),    Key::Char('4'),    Key::Char('6'),    Key::Char('8'),
    Key::Char(' '),    Key::Extended(72), Key::Extended(80), Key::Extended(75), Key::Extended(77),
    Key::Extended(83), Key::Extended(59), Key::Char('P'),    Key::Char('H'),
};

// Time passes only with port reads, as on any virtual clock, and nobody watches the display:
// the program's waits for the retrace end at their first look, as in a piped run, instead of
// taking most of each input's time.
class UnwatchedVirtualClock : public mode13::VirtualClock {
 public:
  bool Unwatched() const override { return true; }
};

mode13::MemoryFileSystem* g_files = nullptr;

std::string Slurp(const std::string& name) {
  return g_files->ReadFile(name).value_or("");
}

bool Exists(const std::string& name) {
  return g_files->ReadFile(name).has_value();
}

void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

uint16_t Word(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// The picture interpolation makes from a work file, as the records and columns are chosen.
std::string InterpolatedPicture(const std::string& raw, uint32_t w, uint32_t h) {
  std::string picture(rules::kPictureBytes, '\0');
  std::vector<uint8_t> source(6144, 0);
  auto row = [&](double record, uint32_t out) {
    const auto word = static_cast<uint16_t>(static_cast<int32_t>(record));
    const uint64_t offset = uint64_t{static_cast<uint16_t>(word - 1)} * w;
    for (uint64_t i = 0; i < 3 * w; ++i) {
      if (offset + i < raw.size()) source[i] = static_cast<uint8_t>(raw[offset + i]);
    }
    for (uint32_t x = 0; x < rules::kPictureWidth; ++x) {
      picture[out * rules::kPictureWidth + x] =
          static_cast<char>(source[w * x / rules::kPictureWidth]);
    }
  };
  row(std::nearbyint(h * static_cast<double>(0.005f)), 0u);
  for (int counter = 2; counter <= rules::kPictureHeight; ++counter) {
    double record = std::nearbyint(static_cast<double>(h) * counter / rules::kPictureHeight);
    if (record >= h) record = h + 1;
    row(record, static_cast<uint32_t>(counter - 1));
  }
  return picture;
}

// A pair under one name: both whole or both absent.
std::optional<std::string> CheckPair(const std::string& base, bool from_screen) {
  const std::string picture_name = base + std::string(rules::kPictureExtension);
  const std::string palette_name = base + std::string(rules::kPaletteExtension);
  const bool picture = Exists(picture_name);
  const bool palette = Exists(palette_name);
  if (picture != palette) Fail("half a picture pair");
  if (!picture) return std::nullopt;
  const std::string bld = Slurp(picture_name);
  const std::string plt = Slurp(palette_name);
  const auto bytes = [](const std::string& file) {
    return std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  };
  if (!rules::MemoryImageData(bytes(bld), rules::kPictureBytes)) Fail("picture file");
  if (from_screen &&
      (Word(bld, 1) != rules::kScreenSegment || Word(bld, 3) != rules::kScreenOffset)) {
    Fail("screen address");
  }
  if (!from_screen && Word(bld, 3) > 15) Fail("buffer address not normalised");
  if (!rules::MemoryImageData(bytes(plt), rules::kPaletteBytes) || Word(plt, 3) > 15) {
    Fail("palette file");
  }
  for (size_t i = rules::kMemoryImageHeaderBytes; i < plt.size(); ++i) {
    if (static_cast<uint8_t>(plt[i]) > rules::kLargestComponent) Fail("palette value above 63");
  }
  return bld.substr(rules::kMemoryImageHeaderBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mode13;
  if (size < 3) return 0;
  static MemoryFileSystem* const files = g_files = new MemoryFileSystem;
  const fuzz::HeapBound bound(MostHeld(size), "the whole-program target");
  files->Clear();
  files->capacity.reset();
  const int display = (data[0] & 3) % 3;
  const bool earlier_raw = (data[0] & 0x80) != 0;
  const bool tight_disk = (data[0] & 0x40) != 0;
  const int space = data[1] % 4;
  const size_t key_count = std::min<size_t>(data[2] % 64, size - 3);
  const uint8_t* keys = data + 3;
  const std::string gif(reinterpret_cast<const char*>(keys + key_count), size - 3 - key_count);

  files->WriteFile("in.gif", gif);
  const std::string earlier = "an earlier work file, left by another run";
  if (earlier_raw) files->WriteFile("TEMP.RAW", earlier);
  // A disk that tells of room it does not have: writes come up short.
  if (tight_disk) files->capacity = files->used() + ((data[0] >> 3) & 7) * 12000u;

  // The screen's size as the header gives it: the reader skips to the first "G".
  const size_t g = gif.find('G');
  const bool sized = g != std::string::npos && gif.size() >= g + 10;
  const uint32_t w = sized ? Word(gif, g + 6) : 0;
  const uint32_t h = sized ? Word(gif, g + 8) : 0;
  const bool graphics = display == 0;
  uint64_t need = kScreenRoom + (graphics ? kScreenRoom : 0) + uint64_t{w} * h;
  uint64_t free_bytes = space == 0 ? 0 : space == 1 ? need - 1 : space == 2 ? need : 64u << 20;
  if (uint64_t{w} * h > kLargestRaster) free_bytes = 0;

  DisplayKind kind{display == 2, graphics};
  ScriptedFrontend fe(kind);
  fe.Type(" ");
  if (earlier_raw) fe.Press(kKeys[(data[1] >> 2) % std::size(kKeys)]);  // the reuse question
  fe.Type("in\rout\r");
  for (size_t i = 0; i < key_count; ++i) fe.Press(kKeys[keys[i] % std::size(kKeys)]);

  int status = -1;
  int16_t level = -1;
  {
    Machine machine(fe, std::make_unique<UnwatchedVirtualClock>(), *files);
    machine.dos.simulated_free_bytes = free_bytes;
    State s(machine);
    const RunEnd end = RunToStatus(s);
    if (!end.untrapped_error.empty()) {
      std::fprintf(stderr, "untrapped %s\n", end.untrapped_error.c_str());
      Fail("an error escaped the traps");
    }
    status = end.input_ended ? -2 : end.status;
    level = s.AveragingLevel;
  }
  if (status != -2 && status != exit_status::kNormal && status != exit_status::kRefused) {
    Fail("unexpected exit status");
  }

  // Nothing but the run's own files, and no directory made.
  const std::set<std::string> allowed = {"in.gif",  "TEMP.RAW", "temp.raw", "out.BLD",
                                         "out.PLT", "zoom.BLD", "zoom.PLT"};
  std::vector<std::string> names;
  files->List("", &names);
  for (const std::string& name : names) {
    if (!allowed.count(name)) Fail("a stray file in the directory");
  }
  if (files->open_files() != 0) Fail("a file left open");

  // TEMP.RAW: the earlier one untouched, or a whole new one.
  const std::string raw_name = Exists("TEMP.RAW") ? "TEMP.RAW" : "temp.raw";
  if (Exists("TEMP.RAW") && Exists("temp.raw")) Fail("two work files");
  std::string raw;
  if (Exists(raw_name)) {
    raw = Slurp(raw_name);
    if (!(earlier_raw && raw == earlier) && raw.size() != uint64_t{w} * h) {
      Fail("a work file that is neither the earlier one nor whole");
    }
  }

  const std::optional<std::string> picture = CheckPair("out", graphics);
  const std::optional<std::string> zoom = CheckPair("zoom", true);
  if (zoom && !picture) Fail("a zoom without its picture");
  if (zoom && Slurp("zoom.PLT") != Slurp("out.PLT")) Fail("zoom palette differs");
  if (picture && level == 0 && w > 0 && *picture != InterpolatedPicture(raw, w, h)) {
    Fail("the picture is not what interpolation makes of TEMP.RAW");
  }
  return 0;
}
