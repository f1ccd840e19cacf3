// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "palettefile.h"
#include "rules/text.h"
#include "rules/version.h"

namespace huewiden {
namespace {

// Turns the command line into an Options, or into an exit status when the run ends there.
// ParseCommandLine loops over getopt_long, collects the INPUTs itself and hands the other options
// to TakeOption, which uses the small parsers and stores what they read. Once all the words are
// taken, CheckCombination looks at the options together, so their order on the line does not
// matter to it. Both answer with a message, empty when all is well, and UsageError prints it and
// gives the status to return. getopt's globals (optind, optarg, optopt) are shared by the loop and
// TakeOption, which may move optind on.
constexpr char kUsage[] =
    "Usage: huewiden [OPTION]... INPUT...\n"
    "Turns PNG, JPEG, GIF or BMP pictures into GIF87a files that mode13 converts: a full\n"
    "256-entry colour table, one image, at most 2,048 pixels across, shaped for the 4:3\n"
    "screen they are shown on. Several INPUTs are made one by one, or with --shared or\n"
    "--palette on one table, so that every .PLT the converter makes from them is the same.\n"
    "\n"
    "  -o, --output=FILE      the GIF to write (one INPUT only; default: INPUT's name with\n"
    "                           .gif beside it, or a DOS short name NAME~1.gif, the first\n"
    "                           free one, when that name is not one of at most 8\n"
    "                           characters or is INPUT itself)\n"
    "  -f, --force            replace a GIF (or --palette-out FILE) that exists\n"
    "      --frame=N          take frame N of an animated GIF (default 1)\n"
    "\n"
    "Colours:\n"
    "      --colors=N         at most N colours for the pixels, 32 to 256 (default 256)\n"
    "      --shared           one table for all INPUTs, chosen for all of them together\n"
    "      --palette=FILE     map every INPUT onto the palette in FILE, in its order: a .PLT\n"
    "                           (mode13's own), a GIMP .gpl, a JASC .pal, an .act, or the\n"
    "                           table of a GIF or of an indexed PNG\n"
    "      --palette-out=FILE write the table to FILE (.plt, .gpl, .pal or .act)\n"
    "      --keep=RANGE=SOURCE  fix entries RANGE (N or FIRST-LAST) to SOURCE's entries at\n"
    "                           the same places: vga (the VGA's 16 text colours, 0-15) or\n"
    "                           a palette file; the rest are chosen around them\n"
    "      --transparent=N    fully transparent pixels (and the --fit border) to entry N,\n"
    "                           which no other pixel takes\n"
    "      --dither=KIND      none (the default), floyd-steinberg, atkinson, bayer4 or\n"
    "                           bayer8; --dither alone is floyd-steinberg\n"
    "\n"
    "Shape:\n"
    "      --fit              pad to 4:3 with the background colour (the default)\n"
    "      --fill             crop to 4:3 about the centre\n"
    "      --stretch          keep the shape; the converter squeezes it to 4:3\n"
    "      --size=WxH         scale to exactly W x H pixels (W at most 2048)\n"
    "      --background=C     border and transparency colour: #RRGGBB, black or white\n"
    "                           (default black)\n"
    "\n"
    "  -v, --verbose          say what was done on standard error\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "A picture of at most 256 colours keeps them exactly; one of more is reduced by\n"
    "libimagequant. A picture wider than 2,048 (or taller than 65,535) is scaled down to\n"
    "fit 2,048 x 1,536. A picture already 4:3 (within 1 %) and small enough is not scaled.\n"
    "VGA-native art, 320 x 200 or an exact multiple (640 x 400, 960 x 600, 1280 x 800), is\n"
    "already 4:3 on the VGA's screen and kept as it is, unless --fit or --fill is given.\n"
    "\n"
    "Exit status:\n"
    "  0   every GIF was written\n"
    "  1   an INPUT, a palette file or an output failed: one line names the file and\n"
    "      the fault, and nothing is written for it (with --shared or --palette, nothing\n"
    "      at all); with several INPUTs the others are still made\n"
    "  64  the command line was wrong; nothing was done\n"
    "\n"
    "Then: mode13 NAME, NAME being the GIF's name without .gif.\n"
    "The full documentation: man huewiden\n";

// Codes start at 256, above any character, so that they cannot be mistaken for 'o', 'f' or 'v',
// for the '?' of an error or for the 1 that marks an INPUT.
enum LongOnly {
  kFrame = 256,
  kColors,
  kShared,
  kPalette,
  kPaletteOut,
  kKeep,
  kTransparent,
  kDither,
  kFit,
  kFill,
  kStretch,
  kSize,
  kBackground,
  kHelp,
  kVersion,
};

// Both spellings of colors share one code, and the American one must stand first, as the ambiguity
// test in ParseCommandLine looks for it there. The row of nulls ends the table for getopt_long and
// for the loop that searches it for names.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"verbose", no_argument, nullptr, 'v'},
    {"frame", required_argument, nullptr, kFrame},
    {"colors", required_argument, nullptr, kColors},
    {"colours", required_argument, nullptr, kColors},
    {"shared", no_argument, nullptr, kShared},
    {"palette", required_argument, nullptr, kPalette},
    {"palette-out", required_argument, nullptr, kPaletteOut},
    {"keep", required_argument, nullptr, kKeep},
    {"transparent", required_argument, nullptr, kTransparent},
    {"dither", optional_argument, nullptr, kDither},
    {"fit", no_argument, nullptr, kFit},
    {"fill", no_argument, nullptr, kFill},
    {"stretch", no_argument, nullptr, kStretch},
    {"size", required_argument, nullptr, kSize},
    {"background", required_argument, nullptr, kBackground},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Digits only, so a sign or a space is refused, and at most six of them, so that stoi cannot
// overflow: "007" gives 7, "0000007" is refused. A number out of range is still written to *value,
// so a caller must not use it after false.
bool ParseNumber(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  *value = std::stoi(text);
  return *value >= low && *value <= high;
}

bool ParseColour(std::string text, Rgb* colour) {
  text = mode13::rules::AsciiLower(std::move(text));
  if (text == "black") {
    *colour = {0, 0, 0};
    return true;
  }
  if (text == "white") {
    *colour = {255, 255, 255};
    return true;
  }
  // The # may be left out; only one is removed, and a second then fails the digit test.
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return false;
  }
  // Six hex digits fit 24 bits, and each cast keeps the low eight of its shift: ff8000 gives 255,
  // then ff80h cut to 128, then 0.
  const unsigned long value = std::stoul(text, nullptr, 16);
  *colour = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value)};
  return true;
}

// The name must match whole and in lower case. *dither is left as it was when none matches, so
// this also serves to try a word that may be something else.
bool ParseDither(const std::string& text, Dither* dither) {
  static const std::pair<const char*, Dither> kKinds[] = {
      {"none", Dither::kNone},
      {"floyd-steinberg", Dither::kFloydSteinberg},
      {"atkinson", Dither::kAtkinson},
      {"bayer4", Dither::kBayer4},
      {"bayer8", Dither::kBayer8}};
  for (const auto& [name, kind] : kKinds) {
    if (text == name) {
      *dither = kind;
      return true;
    }
  }
  return false;
}

// RANGE=SOURCE, RANGE being N or FIRST-LAST within 0..255.
bool ParseKeep(const std::string& text, KeepRule* rule) {
  // The first = divides the two, so a palette file's name may hold others.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals + 1 >= text.size()) return false;
  const std::string range = text.substr(0, equals);
  rule->source = text.substr(equals + 1);
  // "0-15" gives 0 and 15, and "5" gives 5 for both ends. "-5" and "3-" leave an empty half, which
  // ParseNumber refuses.
  const size_t dash = range.find('-');
  if (dash == std::string::npos) {
    if (!ParseNumber(range, 0, 255, &rule->first)) return false;
    rule->last = rule->first;
  } else if (!ParseNumber(range.substr(0, dash), 0, 255, &rule->first) ||
             !ParseNumber(range.substr(dash + 1), 0, 255, &rule->last)) {
    return false;
  }
  // A range written backwards, such as 15-0, is refused, so the loop that copies the kept entries
  // can count upwards.
  return rule->first <= rule->last;
}

// One option and its value into *options; an error message for a wrong one.
std::string TakeOption(int code, const std::string& value, int argc, char** argv,
                       Options* options) {
  switch (code) {
    case 'o':
      options->output = value;
      return value.empty() ? "option '--output' needs a FILE" : "";
    case 'f':
      options->force = true;
      return "";
    case 'v':
      options->verbose = true;
      return "";
    case kFrame:
      return ParseNumber(value, 1, 65535, &options->read.frame)
                 ? ""
                 : "option '--frame' needs a frame number from 1";
    case kColors:
      return ParseNumber(value, 32, 256, &options->colours.colours)
                 ? ""
                 : "option '--colors' needs a number from 32 to 256 (mode13 refuses fewer than 32)";
    case kShared:
      options->shared = true;
      return "";
    case kPalette:
      options->palette = value;
      return value.empty() ? "option '--palette' needs a FILE" : "";
    case kPaletteOut:
      options->palette_out = value;
      return IsPaletteName(value) ? ""
                                  : "option '--palette-out' needs a FILE ending in .plt, .gpl, "
                                    ".pal or .act (its format)";
    case kKeep: {
      KeepRule rule;
      if (!ParseKeep(value, &rule)) {
        return "option '--keep' needs RANGE=SOURCE: N or FIRST-LAST from 0 to 255, then vga "
               "or a palette file";
      }
      // The size of vga is known here, so this is a usage error. A palette file's entries can be
      // counted only once it is read, so its range is checked when the table rules are loaded.
      if (rule.source == "vga" && rule.last > 15) {
        return "option '--keep': vga has the 16 entries 0-15, not " + std::to_string(rule.last);
      }
      // Each --keep adds a rule to the earlier ones, where a repeated --palette or --size replaces
      // the value before it.
      options->keep.push_back(rule);
      return "";
    }
    case kTransparent:
      return ParseNumber(value, 0, 255, &options->transparent)
                 ? ""
                 : "option '--transparent' needs an entry from 0 to 255";
    case kDither: {
      // The kind may follow as the next argument, as well as after =.
      std::string kind = value;
      Dither dither;
      // getopt gives an optional value only when it is joined by =, so the next word is looked at
      // here. It is taken only if it names a kind: "--dither atkinson" uses it up, while "--dither
      // photo.png" leaves the picture to be an INPUT. Moving optind past the word keeps getopt
      // from returning it as an INPUT too.
      if (kind.empty() && optind < argc && ParseDither(argv[optind], &dither))
        kind = argv[optind++];
      if (kind.empty()) kind = "floyd-steinberg";
      return ParseDither(kind, &options->dither)
                 ? ""
                 : "option '--dither' needs none, floyd-steinberg, atkinson, bayer4 or bayer8";
    }
    case kFit:
    case kFill:
    case kStretch:
      // Of several shape options the last one counts.
      options->shape.shape = code == kFit    ? Shape::kFit
                             : code == kFill ? Shape::kFill
                                             : Shape::kStretch;
      // Only --fit and --fill count as a shape given; a later --stretch takes back the mark of an
      // earlier one.
      options->shape.shape_given = code != kStretch;
      return "";
    case kSize: {
      // "640x400" is cut at 3 into 640 and 400. A second x stays in the height, where ParseNumber
      // refuses it.
      const size_t x = value.find_first_of("xX");
      if (x == std::string::npos ||
          !ParseNumber(value.substr(0, x), 1, kMaxWidth, &options->shape.width) ||
          !ParseNumber(value.substr(x + 1), 1, kMaxHeight, &options->shape.height)) {
        return "option '--size' needs WxH, W from 1 to 2048, H from 1 to 65535";
      }
      return "";
    }
    case kBackground:
      return ParseColour(value, &options->read.background)
                 ? ""
                 : "option '--background' needs #RRGGBB, black or white";
  }
  return "unknown option";
}

// What no single option can see: the combinations that cannot be done.
std::string CheckCombination(const Options& options) {
  if (options.inputs.empty()) return "no INPUT picture given";
  // This is the same condition by which main makes all the INPUTs together, so the two must change
  // together.
  const bool one_table = options.shared || !options.palette.empty();
  if (!options.output.empty() && options.inputs.size() > 1) {
    return "-o names one GIF; with several INPUTs each is named after its own";
  }
  // Pictures made one by one each write their own table, and all of them would go to this one
  // file.
  if (!options.palette_out.empty() && options.inputs.size() > 1 && !one_table) {
    return "--palette-out writes one table; with several INPUTs give --shared or --palette";
  }
  if (!options.palette.empty() && !options.keep.empty()) {
    return "--palette gives every entry; --keep has nothing left to choose around";
  }
  // 256 is also the default, so an explicit --colors=256 passes here.
  if (!options.palette.empty() && options.colours.colours != 256) {
    return "--palette gives the colours; --colors cannot be used with it";
  }
  return "";
}

}  // namespace

// Returns the status as well as printing, so that a caller can report and leave in one statement.
int UsageError(const std::string& message) {
  std::cerr << "huewiden: " << message << "\nTry 'huewiden --help' for more information.\n";
  return mode13::rules::kStatusUsage;
}

// Returns -1 when the run should go on, else the exit status, which is 0 after --help or
// --version. *options may be partly filled when a status is returned.
int ParseCommandLine(int argc, char** argv, Options* options) {
  // getopt's own messages are turned off, since the faults are worded below.
  opterr = 0;
  optind = 1;
  int code;
  // "-" first: INPUTs are taken where they stand, among the options.
  while ((code = getopt_long(argc, argv, "-o:fv", kLongOptions, nullptr)) != -1) {
    if (code == 1) {
      options->inputs.push_back(optarg);
      continue;
    }
    // Help and version act as soon as they are met: a wrong option before them is still an error,
    // while words after them are not looked at.
    if (code == kHelp) {
      std::cout << kUsage << mode13::rules::ReportText();
      return mode13::rules::kStatusSuccess;
    }
    if (code == kVersion) {
      std::cout << mode13::rules::VersionText("huewiden")
                << "Reads with libpng, libjpeg-turbo, giflib and SDL2; scales with pixman; picks "
                   "colours\nwith libimagequant; writes with giflib.\n";
      return mode13::rules::kStatusSuccess;
    }
    if (code == '?' || code == ':') {
      const std::string given = argv[optind - 1];
      // optopt can also be set for a long option whose value is missing or unwanted, so the word's
      // own dashes decide which kind it was.
      if (optopt != 0 && given.rfind("--", 0) != 0) {
        // The option string does not begin with a colon, so a missing value comes as '?', just
        // like an unknown letter. The string "o" lists the short options that take a value and
        // must grow with them.
        return UsageError(code == ':' || std::string("o").find(char(optopt)) != std::string::npos
                              ? std::string("option '-") + char(optopt) + "' needs a value"
                              : std::string("unknown option '-") + char(optopt) + "'");
      }
      // The long options the word names: itself, or those it is a prefix of.
      const std::string word = given.substr(2, given.find('=') - 2);
      std::vector<std::string> named;
      for (const option* o = kLongOptions; o->name; ++o) {
        // A whole name wins over longer ones it begins: "palette" is not ambiguous with
        // palette-out, though "pal" is.
        if (std::string(o->name) == word) {
          named = {o->name};
          break;
        }
        if (std::string(o->name).rfind(word, 0) == 0) named.push_back(o->name);
      }
      // "--col" fits both spellings of colors, which are one option, so the fault lies in its
      // value and not in the name.
      if (named.size() > 1 && !(named.size() == 2 && named[0] == "colors")) {
        std::string choices;
        for (const std::string& name : named) choices += " '--" + name + "'";
        return UsageError("option '--" + word + "' is ambiguous; possibilities:" + choices);
      }
      if (named.empty()) return UsageError("unknown option '--" + word + "'");
      // The name is known by now, so the fault is in the value, and an = in the word tells which:
      // "--shared=1" has one too many, while "--size" as the last word lacks one.
      return UsageError(
          "option '--" + named[0] + "' " +
          (given.find('=') != std::string::npos ? "takes no value" : "needs a value"));
    }
    // optarg is null for an option without a value, and a std::string must not be made from null.
    const std::string problem = TakeOption(code, optarg ? optarg : "", argc, argv, options);
    if (!problem.empty()) return UsageError(problem);
  }
  // Words after a bare "--" are left over by the loop and are INPUTs even when they begin with a
  // dash.
  for (int i = optind; i < argc; ++i) options->inputs.push_back(argv[i]);
  const std::string problem = CheckCombination(*options);
  if (!problem.empty()) return UsageError(problem);
  // Copied after the loop, so that the border takes the last --background given, wherever it
  // stood.
  options->shape.background = options->read.background;
  return -1;
}

}  // namespace huewiden
