// SPDX-License-Identifier: GPL-3.0-or-later
// bld2png: writes saved picture pairs (NAME.BLD with the 64,000 palette indices of a 320 x 200
// screen, NAME.PLT with 256 colours of 0..63) as PNG, PCX, IFF, BMP, raw bytes, C, assembly or
// Pascal source, or the palette alone; and with --to-pair makes a pair from a PCX, BMP,
// indexed PNG or IFF picture of 320 x 200. Each NAME stands alone: a refusal is said and the next
// one is still done, and the status is the worst of them.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backin.h"
#include "files.h"
#include "formats.h"
#include "pair.h"
#include "rules/text.h"
#include "rules/version.h"

namespace {

namespace fs = std::filesystem;
using namespace bld2png;
namespace rules = mode13::rules;

// Settles the command line first, then hands each NAME to Export or ToPair with one Settings that
// no longer changes. Export reads two memory images into a Pair, encodes it in memory and places
// the result; ToPair goes the other way, from a picture to two memory images. Both ask whether the
// output names are free before they read any input, and write only when all their bytes are ready.
// On failure they fill in the error text, which main prints before it goes on.
constexpr char kProgram[] = "bld2png";

// The format lines come from AllFormats, so a new table entry appears here by itself; the extra
// extensions named after them are plain text and must be kept in step by hand.
std::string Usage() {
  std::string text =
      "Usage: bld2png [OPTION]... NAME...\n"
      "  or:  bld2png --to-pair [OPTION]... PICTURE...\n"
      "Writes the picture saved as NAME.BLD and NAME.PLT (found ignoring letter case; NAME may\n"
      "end in .BLD) in another format, by default as the PNG file NAME.png. With --to-pair,\n"
      "makes the pair PICTURE.BLD and PICTURE.PLT from an 8-bit PCX, an 8-bit BMP, an\n"
      "indexed PNG or an IFF PBM or ILBM of 320 x 200, its indices and palette unchanged.\n"
      "An existing file is never replaced without --force.\n"
      "\n"
      "  -f, --format=FORMAT  the format to write (below); default: from the extension of\n"
      "                         -o, else png\n"
      "  -o, --output=FILE    the file to write (one NAME only), - for standard output\n"
      "                         (with --format); with --to-pair, the pair's base name\n"
      "      --aspect         PNG only: 320 x 240, the 4:3 shape a VGA monitor shows\n"
      "      --force          replace files that exist\n"
      "      --to-pair        make pairs from PICTUREs instead\n"
      "      --help           display this help and exit\n"
      "      --version        output version information and exit\n"
      "\n"
      "Formats (and the extension each is chosen by and written with):\n";
  for (const FormatInfo& info : AllFormats()) {
    std::string line = "  " + std::string(info.name);
    // resize pads with blanks up to a fixed column, but it would also cut a longer text: after the
    // two leading blanks a format name has 7 characters and a gap, and an extension 6 and a gap.
    line.resize(10, ' ');
    line += std::string(info.extension);
    line.resize(17, ' ');
    text += line + std::string(info.what) + "\n";
  }
  text +=
      "Also taken: .c (C), .nasm, .S (GNU as), .pp (Pascal), .ilbm, .bbm (PBM). A .pal is\n"
      "written as JASC text; --format=vga writes the 6-bit one. Pictures and the palette\n"
      "files of paint programs carry 8-bit colours, each 6-bit value v widened to\n"
      "(v << 2) | (v >> 4); raw, C, assembly, Pascal and vga keep the 6-bit values.\n"
      "\n"
      "Exit status:\n"
      "  0   every file was written\n"
      "  1   a pair or picture could not be read, is not one, or a file could not be\n"
      "      written or exists already (each NAME is still tried)\n"
      "  64  a wrong command line; nothing was done\n"
      "\n";
  return text + rules::ReportText();
}

// Returns the status as well as printing, so that main can leave with a single return statement.
int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\nTry 'bld2png --help' for more information.\n";
  return rules::kStatusUsage;
}

// path without its extension when that is `extension` in any letter case.
std::string WithoutExtension(const std::string& path, const std::string& extension) {
  // Only the path is lowered, so callers must pass the extension in lower case: "PIC.Bld" with
  // ".bld" gives "PIC". The size test keeps substr in range and leaves a path that is nothing but
  // ".bld" whole.
  if (path.size() > extension.size() &&
      rules::AsciiLower(path.substr(path.size() - extension.size())) == extension) {
    return path.substr(0, path.size() - extension.size());
  }
  return path;
}

// path without whatever extension its file name has.
std::string Stem(const std::string& path) {
  const fs::path p(path);
  // Only the last extension goes, so "a/b.tar.gz" gives "a/b.tar"; a dot in a directory name does
  // not count.
  if (!p.has_extension()) return path;
  return (p.parent_path() / p.stem()).string();
}

// base + extension, or an existing file in the same directory whose name differs from it
// only in letter case.
std::optional<std::string> FindIgnoringCase(const std::string& base, const std::string& extension) {
  const fs::path wanted(base + extension);
  // The exact spelling wins, so the directory is searched only when it is absent. Letter case is
  // ignored in the file name alone; the directory part must be spelled as it is on disk.
  if (Exists(wanted.string())) return wanted.string();
  const fs::path directory = wanted.parent_path();
  const std::string name = rules::AsciiLower(wanted.filename().string());
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty loop instead of an exception,
  // and the name then counts as not found. If several names differ only in case, the first one
  // listed is taken.
  for (const auto& entry : fs::directory_iterator(directory.empty() ? "." : directory, ec)) {
    if (rules::AsciiLower(entry.path().filename().string()) == name) {
      // Entries of "." come back as "./NAME.BLD"; the bare file name keeps messages in the form
      // the user typed.
      return (directory.empty() ? entry.path().filename() : entry.path()).string();
    }
  }
  return std::nullopt;
}

// The data of one memory image of exactly count bytes, its length checked before it is read.
bool ReadMemoryImage(const std::string& base, const std::string& extension, size_t count,
                     std::span<uint8_t> data, std::string* error) {
  const std::optional<std::string> path = FindIgnoringCase(base, extension);
  if (!path) {
    *error = base + extension + ": no such file";
    return false;
  }
  InputFile file;
  std::string fault;
  std::vector<uint8_t> bytes;
  if (!file.Open(*path, &fault)) {
    *error = *path + ": " + fault;
    return false;
  }
  // Judged from the size of the opened file, so a huge file given by mistake is refused without
  // being loaded. A picture must have 7 + 64,000 = 64,007 bytes.
  if (const std::string wrong = LengthFault(file.size(), count); !wrong.empty()) {
    *error = *path + ": " + wrong;
    return false;
  }
  // ParseMemoryImage checks the length again on the bytes actually read. The || stops at the first
  // failure, so fault belongs to the step that failed.
  if (!file.ReadAll(&bytes, &fault) || !ParseMemoryImage(bytes, count, data, &fault)) {
    *error = *path + ": " + fault;
    return false;
  }
  return true;
}

// Whether an output's name is taken, said before any work is done for it.
bool AnyTaken(const std::vector<Output>& outputs, bool force, std::string* error) {
  for (const Output& output : outputs) {
    // Stops at the first name that is not free, so error speaks of that one.
    if (!OutputNameFree(output.path, force, error)) return true;
  }
  return false;
}

// An empty format means that none was given, which main needs to know to refuse --format with
// --to-pair. An empty output stands for a name derived from the input, and "-" for standard
// output.
struct Settings {
  std::optional<Format> format;  // after the command line, the format to write
  std::string output;
  bool aspect = false;
  bool force = false;
  bool to_pair = false;
};

// Needs settings.format to be set; main fills it in before the first call.
int Export(const std::string& name, const Settings& settings, std::string* error) {
  const std::string base = WithoutExtension(name, ".bld");
  const Format format = *settings.format;
  const bool to_standard_output = settings.output == "-";
  const std::string path =
      settings.output.empty() ? base + std::string(Info(format).extension) : settings.output;
  std::vector<Output> outputs = {{path, {}}};
  // The palette goes beside the indices under the same stem: "out.raw" brings "out.pal".
  if (format == Format::kRaw) outputs.push_back({Stem(path) + ".pal", {}});
  if (!to_standard_output && AnyTaken(outputs, settings.force, error)) {
    return rules::kStatusFailure;
  }
  Pair pair;
  if (!ReadMemoryImage(base, ".BLD", kPictureBytes, pair.pixels, error) ||
      !ReadMemoryImage(base, ".PLT", kPaletteBytes, pair.palette, error)) {
    return rules::kStatusFailure;
  }
  EncodeOptions options;
  options.aspect = settings.aspect;
  // On standard output the path is just "-", which gives no useful symbol, so the input's name is
  // used instead.
  options.symbol = SymbolFor(fs::path(to_standard_output ? base : path).stem().string());
  std::string fault;
  if (!Encode(format, pair, options, &outputs[0].bytes, &fault)) {
    *error = path + ": " + fault;
    return rules::kStatusFailure;
  }
  // The raw bytes hold indices only, so the palette is encoded separately, as 6-bit values, into
  // the second output.
  if (format == Format::kRaw) Encode(Format::kVgaPalette, pair, options, &outputs[1].bytes, &fault);
  if (to_standard_output) {
    const std::vector<uint8_t>& bytes = outputs[0].bytes;
    // fwrite may leave bytes in the buffer, so an error such as a full disk can first show up at
    // fflush; both must succeed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      *error = std::string("standard output: ") + std::strerror(errno);
      return rules::kStatusFailure;
    }
    return rules::kStatusSuccess;
  }
  if (!PlaceAll(outputs, settings.force, error)) return rules::kStatusFailure;
  return rules::kStatusSuccess;
}

int ToPair(const std::string& picture, const Settings& settings, std::string* error) {
  // The picture loses whatever extension it has, but -o loses only .bld: "ART.PCX" makes ART.BLD,
  // while -o my.art makes my.art.BLD.
  const std::string base =
      settings.output.empty() ? Stem(picture) : WithoutExtension(settings.output, ".bld");
  std::vector<Output> outputs = {{base + ".BLD", {}}, {base + ".PLT", {}}};
  if (AnyTaken(outputs, settings.force, error)) return rules::kStatusFailure;
  InputFile file;
  std::vector<uint8_t> bytes;
  std::string fault;
  if (!file.Open(picture, &fault)) {
    *error = picture + ": " + fault;
    return rules::kStatusFailure;
  }
  // Bounds the memory that ReadAll needs before anything is loaded.
  if (file.size() > kMostPictureBytes) {
    *error = picture + ": " + std::to_string(file.size()) +
             " bytes, too large for a picture of 320 x 200";
    return rules::kStatusFailure;
  }
  Pair pair;
  if (!file.ReadAll(&bytes, &fault) || !ReadPicture(bytes, &pair, &fault)) {
    *error = picture + ": " + fault;
    return rules::kStatusFailure;
  }
  // MemoryImage puts the 7-byte header in front, which gives the lengths that ReadMemoryImage
  // insists on when the pair is read back.
  outputs[0].bytes = MemoryImage(kScreenSegment, kScreenOffset, pair.pixels);
  outputs[1].bytes = MemoryImage(kPaletteSegment, kPaletteOffset, pair.palette);
  if (!PlaceAll(outputs, settings.force, error)) return rules::kStatusFailure;
  return rules::kStatusSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Starting at 256 keeps these values clear of every character getopt_long can return, such as
  // 'f', ':' or '?'.
  enum LongOnly { kAspect = 256, kForce, kToPair, kHelp, kVersion };
  const option options[] = {
      {"format", required_argument, nullptr, 'f'}, {"output", required_argument, nullptr, 'o'},
      {"aspect", no_argument, nullptr, kAspect},   {"force", no_argument, nullptr, kForce},
      {"to-pair", no_argument, nullptr, kToPair},  {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0},
  };
  Settings settings;
  // Silences getopt_long's own messages. The leading colon in the option string below makes a
  // missing value come back as ':' rather than '?', so the two get different messages.
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, ":f:o:", options, nullptr)) != -1;) {
    switch (option) {
      case 'f':
        settings.format = FormatNamed(optarg);
        if (!settings.format) return UsageError(std::string("unknown format '") + optarg + "'");
        break;
      case 'o':
        settings.output = optarg;
        break;
      case kAspect:
        settings.aspect = true;
        break;
      case kForce:
        settings.force = true;
        break;
      case kToPair:
        settings.to_pair = true;
        break;
      case kHelp:
        std::cout << Usage();
        return rules::kStatusSuccess;
      case kVersion:
        std::cout << rules::VersionText(kProgram);
        return rules::kStatusSuccess;
      case ':':
        return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: {
        // getopt_long refuses a beginning that several long options share as it refuses an
        // unknown one; the message tells them apart.
        const std::string given = argv[optind - 1];
        // Cuts off "=value" and the leading dashes: "--fo=png" becomes "fo".
        const std::string name =
            given.substr(0, given.find('=')).substr(given.rfind("--", 0) == 0 ? 2 : 0);
        int matches = 0;
        // "fo" begins both "format" and "force", so two matches mean ambiguous. The word struct is
        // needed because the loop variable option hides the type.
        for (const struct option* o = options; o->name && given.rfind("--", 0) == 0; ++o) {
          if (std::string_view(o->name).starts_with(name)) ++matches;
        }
        return UsageError(std::string(matches > 1 ? "ambiguous" : "unknown") + " option '" + given +
                          "'");
      }
    }
  }
  const std::vector<std::string> names(argv + optind, argv + argc);
  if (names.empty()) return UsageError(settings.to_pair ? "no PICTURE given" : "no NAME given");
  // Several NAMEs would all be written to the same file.
  if (!settings.output.empty() && names.size() > 1) {
    return UsageError("-o names one file; give one " +
                      std::string(settings.to_pair ? "PICTURE" : "NAME") + " with it");
  }
  if (settings.to_pair && (settings.format || settings.aspect || settings.output == "-")) {
    return UsageError("--to-pair writes a picture pair; --format, --aspect and -o - do not apply");
  }
  if (!settings.to_pair) {
    // Must come before the default is chosen, which dereferences FormatOfPath's result unchecked.
    if (!settings.format && !settings.output.empty() && !FormatOfPath(settings.output)) {
      return UsageError("which format is '" + settings.output + "'? Give --format");
    }
    if (!settings.format) {
      settings.format = settings.output.empty() ? Format::kPng : *FormatOfPath(settings.output);
    }
    // Tested after the default is filled in, so --aspect with neither -f nor -o passes as PNG.
    if (settings.aspect && settings.format != Format::kPng) {
      return UsageError("--aspect is for PNG output only");
    }
    if (settings.output == "-" && settings.format == Format::kRaw) {
      return UsageError("raw writes two files; -o - writes one");
    }
  }

  RemoveTemporariesOnSignal();
  int worst = rules::kStatusSuccess;
  for (const std::string& name : names) {
    std::string error;
    int status;
    try {
      status = settings.to_pair ? ToPair(name, settings, &error) : Export(name, settings, &error);
    } catch (const std::exception& exception) {
      // Out of memory, in effect: this NAME fails, the next is still tried.
      error = name + ": " + exception.what();
      status = rules::kStatusFailure;
    }
    // Goes to standard error, since with -o - standard output carries the file itself.
    if (status != rules::kStatusSuccess) std::cerr << kProgram << ": " << error << "\n";
    // Works because failure is numerically above success; usage errors have already returned by
    // now.
    worst = std::max(worst, status);
  }
  return worst;
}
