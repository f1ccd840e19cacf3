// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden: any picture into a GIF87a that mode13 converts: a full 256-entry colour table,
// at most 2,048 pixels across, shaped for the 4:3 screen it will be shown on.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "colours.h"
#include "convert.h"
#include "read.h"
#include "shape.h"
#include "write.h"

#ifndef HUEWIDEN_VERSION
#define HUEWIDEN_VERSION "1.0"
#endif

namespace {

using namespace huewiden;
namespace fs = std::filesystem;

constexpr char kUsage[] =
    "Usage: huewiden [OPTION]... INPUT\n"
    "Turns a PNG, JPEG, GIF or BMP picture into a GIF87a that mode13 converts: a full\n"
    "256-entry colour table, one image, at most 2,048 pixels across, shaped for the 4:3\n"
    "screen it is shown on.\n"
    "\n"
    "  -o, --output FILE    the GIF to write (default: INPUT's name with .gif beside it;\n"
    "                       NAME-87a.gif when INPUT is itself NAME.gif)\n"
    "  -f, --force          replace FILE if it exists\n"
    "      --frame N        take frame N of an animated GIF (default 1)\n"
    "      --colors N       at most N colours, 32 to 256 (default 256)\n"
    "      --dither         dither when colours must be reduced (default: not)\n"
    "      --fit            pad to 4:3 with the background colour (the default)\n"
    "      --fill           crop to 4:3 about the centre\n"
    "      --stretch        keep the shape; the converter squeezes it to 4:3\n"
    "      --size WxH       scale to exactly W x H pixels (W at most 2048)\n"
    "      --background C   border and transparency colour: #RRGGBB, black or white\n"
    "                       (default black)\n"
    "  -v, --verbose        say what was done on standard error\n"
    "      --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "A picture of at most 256 colours keeps them exactly; one of more is reduced by\n"
    "libimagequant. A picture wider than 2,048 (or taller than 65,535) is scaled down to\n"
    "fit 2,048 x 1,536. A picture already 4:3 (within 1 %) and small enough is not scaled.\n"
    "\n"
    "Exit status: 0 when the GIF was written, 1 when the input or the output failed\n"
    "(nothing is written then), 2 for a wrong command line.\n"
    "\n"
    "Then: mode13 and the GIF's name without .gif. See huewiden(1).\n";

constexpr char kVersion[] =
    "huewiden (mode13) " HUEWIDEN_VERSION
    "\n"
    "Reads with libpng, libjpeg-turbo, giflib and SDL2; scales with pixman; picks colours\n"
    "with libimagequant; writes with giflib.\n";

int UsageError(const std::string& message) {
  std::cerr << "huewiden: " << message << "\nTry 'huewiden --help' for more information.\n";
  return 2;
}

bool ParseNumber(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  *value = std::stoi(text);
  return *value >= low && *value <= high;
}

bool ParseColour(std::string text, Rgb* colour) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (text == "black") {
    *colour = {0, 0, 0};
    return true;
  }
  if (text == "white") {
    *colour = {255, 255, 255};
    return true;
  }
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return false;
  }
  const unsigned long value = std::stoul(text, nullptr, 16);
  *colour = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
             static_cast<uint8_t>(value)};
  return true;
}

// INPUT's base name with .gif in its directory, or with -87a.gif when that is INPUT itself
// (letter case aside, as the converter finds its files).
std::string DefaultOutput(const std::string& input) {
  const fs::path path(input);
  fs::path output = path;
  output.replace_extension(".gif");
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  if (lower(output.filename().string()) == lower(path.filename().string())) {
    output = path.parent_path() / (path.stem().string() + "-87a.gif");
  }
  return output.string();
}

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kFit:
      return "padded to 4:3";
    case Shape::kFill:
      return "cropped to 4:3";
    case Shape::kStretch:
      return "shape kept";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  bool force = false, verbose = false, options_done = false;
  ReadOptions read;
  ShapeOptions shape;
  ColourOptions colours;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (!options_done && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_value = true;
    }
    auto take = [&](std::string* into) {
      if (has_value) {
        *into = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!input.empty())
        return UsageError("one INPUT only (got '" + input + "' and '" + arg + "')");
      input = arg;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << kVersion;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!take(&output) || output.empty()) return UsageError("option '" + arg + "' needs a FILE");
    } else if (arg == "-f" || arg == "--force") {
      force = true;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "--frame") {
      std::string text;
      if (!take(&text) || !ParseNumber(text, 1, 65535, &read.frame)) {
        return UsageError("option '--frame' needs a frame number from 1");
      }
    } else if (arg == "--colors" || arg == "--colours") {
      std::string text;
      if (!take(&text) || !ParseNumber(text, 32, 256, &colours.colours)) {
        return UsageError("option '" + arg +
                          "' needs a number from 32 to 256 (mode13 refuses fewer than 32)");
      }
    } else if (arg == "--dither") {
      colours.dither = true;
    } else if (arg == "--fit") {
      shape.shape = Shape::kFit;
    } else if (arg == "--fill") {
      shape.shape = Shape::kFill;
    } else if (arg == "--stretch") {
      shape.shape = Shape::kStretch;
    } else if (arg == "--size") {
      std::string text;
      const size_t x = take(&text) ? text.find_first_of("xX") : std::string::npos;
      if (x == std::string::npos || !ParseNumber(text.substr(0, x), 1, kMaxWidth, &shape.width) ||
          !ParseNumber(text.substr(x + 1), 1, kMaxHeight, &shape.height)) {
        return UsageError("option '--size' needs WxH, W from 1 to 2048, H from 1 to 65535");
      }
    } else if (arg == "--background") {
      std::string text;
      if (!take(&text) || !ParseColour(text, &read.background)) {
        return UsageError("option '--background' needs #RRGGBB, black or white");
      }
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (input.empty()) return UsageError("no INPUT picture given");
  shape.background = read.background;
  if (output.empty()) output = DefaultOutput(input);

  try {
    Picture picture;
    try {
      picture = ReadPicture(input, read);
    } catch (const Refusal& refusal) {
      std::cerr << "huewiden: " << input << ": " << refusal.what() << "\n";
      return 1;
    }
    const int source_width = picture.width, source_height = picture.height;
    const Converted converted = ConvertPicture(std::move(picture), shape, colours);
    const Plan& plan = converted.plan;
    PlaceFile(output, converted.gif, force);
    if (verbose) {
      std::cerr << "huewiden: " << input << " (" << source_width << " x " << source_height
                << ") -> " << output << " (" << converted.width << " x " << converted.height
                << ", "
                << (plan.width != plan.picture_width || plan.height != plan.picture_height ||
                            plan.crop_width != source_width || plan.crop_height != source_height
                        ? ShapeName(shape.shape)
                        : "shape kept")
                << (plan.Scales() ? ", scaled" : "") << ", " << converted.colour_count
                << (converted.reduced ? " colours chosen by libimagequant" : " colours kept exactly")
                << ")\n";
    }
  } catch (const Refusal& refusal) {
    std::cerr << "huewiden: " << output << ": " << refusal.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "huewiden: " << input << ": out of memory\n";
    return 1;
  }
  return 0;
}
