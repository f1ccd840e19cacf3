// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/options.h"

#include <algorithm>
#include <set>

#include "host/voice.h"
#include "machine/dos/dos.h"
#include "machine/host.h"
#include "rules/text.h"
#include "rules/version.h"

namespace mode13::host {

namespace {

// The long options; those that take a value say so.
struct LongOption {
  const char* name;
  bool value;
};
constexpr LongOption kLongOptions[] = {
    {"output", true}, {"method", true},   {"reuse", false}, {"no-reuse", false},
    {"batch", false}, {"frontend", true}, {"help", false},  {"version", false},
};

// A long option by its name or an abbreviation that fits only one.
const LongOption* FindLong(const std::string& name, bool* ambiguous) {
  *ambiguous = false;
  const LongOption* found = nullptr;
  for (const LongOption& option : kLongOptions) {
    const std::string full = option.name;
    if (full == name) return &option;
    if (full.rfind(name, 0) == 0) {
      if (found) *ambiguous = true;
      found = &option;
    }
  }
  return *ambiguous ? nullptr : found;
}

// Characters the prompt's line input cannot take.
bool Typeable(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

constexpr size_t kLongestLine = 255;

// Whether DOS can open the file for reading, as the dialogue asks.
bool CanOpen(const std::string& name) {
  Dos dos;
  uint16_t error = 0;
  const uint16_t handle = dos.Open(name, 0, &error);
  if (error != 0) return false;
  dos.Close(handle);
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* try_help) {
  *try_help = true;
  std::string output;
  bool have_output = false, have_method = false, have_reuse = false;
  std::vector<std::string> inputs;
  const auto value_of = [&](size_t* i, const std::string& shown, std::string* value) {
    if (*i + 1 >= args.size()) {
      *error = "option '" + shown + "' requires an argument";
      return false;
    }
    *value = args[++*i];
    return true;
  };
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name, value, shown;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      std::string given = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      bool ambiguous = false;
      const LongOption* option = FindLong(given, &ambiguous);
      if (!option) {
        *error = std::string(ambiguous ? "option '" : "unrecognized option '") + arg.substr(0, eq) +
                 (ambiguous ? "' is ambiguous" : "'");
        return false;
      }
      name = option->name;
      shown = "--" + name;
      if (eq != std::string::npos) {
        if (!option->value) {
          *error = "option '" + shown + "' doesn't allow an argument";
          return false;
        }
        value = arg.substr(eq + 1);
        has_value = true;
      }
      if (option->value && !has_value && !value_of(&i, shown, &value)) return false;
    } else {
      const char letter = arg[1];
      if (letter != 'o' && letter != 'm') {
        *error = std::string("invalid option -- '") + letter + "'";
        return false;
      }
      name = letter == 'o' ? "output" : "method";
      shown = std::string("-") + letter;
      if (arg.size() > 2) {
        value = arg.substr(2);
      } else if (!value_of(&i, shown, &value)) {
        return false;
      }
    }
    if (name == "help") {
      options->help = true;
    } else if (name == "version") {
      options->version = true;
    } else if (name == "output") {
      output = value;
      have_output = true;
    } else if (name == "method") {
      const std::string method = rules::AsciiLower(value);
      if (method == "interpolation" || method == "i") {
        options->interpolation = true;
      } else if (method == "averaging" || method == "c") {
        options->interpolation = false;
      } else {
        *error = "invalid method '" + value + "': interpolation (i) or averaging (c)";
        return false;
      }
      have_method = true;
    } else if (name == "reuse" || name == "no-reuse") {
      options->reuse = name == "reuse";
      have_reuse = true;
    } else if (name == "batch") {
      options->frontend = FrontendChoice::kBatch;
    } else if (name == "frontend") {
      const std::string choice = rules::AsciiLower(value);
      if (choice == "window") {
        options->frontend = FrontendChoice::kWindow;
      } else if (choice == "terminal") {
        options->frontend = FrontendChoice::kTerminal;
      } else if (choice == "piped") {
        options->frontend = FrontendChoice::kPiped;
      } else {
        *error = "invalid front-end '" + value + "': window, terminal or piped";
        return false;
      }
    }
  }
  if (options->help || options->version) return true;

  if (inputs.empty()) {
    const char* needs = have_output                                   ? "--output"
                        : have_method                                 ? "--method"
                        : have_reuse                                  ? "--reuse"
                        : options->frontend == FrontendChoice::kBatch ? "--batch"
                                                                      : nullptr;
    if (needs) {
      *error = std::string(needs) + " needs an INPUT";
      return false;
    }
  }
  if (have_output && inputs.size() > 1) {
    *error = "--output names the pair of one INPUT only; " + std::to_string(inputs.size()) +
             " were given";
    return false;
  }
  if (options->reuse && inputs.size() > 1) {
    *error = "--reuse uses one TEMP.RAW for one INPUT only; " + std::to_string(inputs.size()) +
             " were given";
    return false;
  }
  for (const std::string& input : inputs) {
    Conversion conversion;
    conversion.input = input;
    if (rules::EndsWithIgnoringAsciiCase(conversion.input, ".gif"))
      conversion.input.resize(input.size() - 4);
    if (have_output) {
      conversion.output = output;
    } else {
      size_t start = conversion.input.size();
      while (start > 0 && !rules::IsSeparator(conversion.input[start - 1])) --start;
      conversion.output = conversion.input.substr(start);
    }
    options->conversions.push_back(conversion);
  }
  return true;
}

bool CheckNames(const Options& options, std::string* error) {
  std::set<std::string> pairs;
  for (const Conversion& c : options.conversions) {
    if (!Typeable(c.input) || c.input.size() > kLongestLine) {
      *error = "the input name '" + c.input +
               "' cannot be typed at the prompt: no control characters, at most 255 characters";
      return false;
    }
    const std::string input_name = c.input + ".GIF";
    if (!CanOpen(input_name)) {
      *error = ExplainRefusal({Refusal::kInputMissing, input_name});
      return false;
    }
    const std::string& out = c.output;
    if (out.empty() || rules::IsSeparator(out.back()) || out == "." || out == "..") {
      *error = "the output name '" + out + "' has no base name: give one with -o NAME";
      return false;
    }
    if (rules::EndsWithIgnoringAsciiCase(out, ".bld") ||
        rules::EndsWithIgnoringAsciiCase(out, ".plt")) {
      *error = "output names are given without an extension: -o PIC writes PIC.BLD and PIC.PLT";
      return false;
    }
    if (!Typeable(out) || out.size() > 8) {
      *error = "output names have at most 8 characters (directory included); " + out + " has " +
               std::to_string(out.size()) + ": give a shorter one with -o NAME";
      return false;
    }
    if (CanOpen(out + ".bld") || CanOpen(out + ".plt")) {
      *error = ExplainRefusal({Refusal::kOutputExists, out});
      return false;
    }
    const std::string pair = rules::AsciiLower(HostPath(out + ".bld"));
    if (!pairs.insert(pair).second) {
      *error = "two inputs would both write " + out + ".BLD: give them one at a time with -o NAME";
      return false;
    }
  }
  return true;
}

std::string HelpText() {
  return R"(Usage: mode13 [OPTION]... [INPUT]...
Convert GIF87a pictures into 320 x 200, 256-colour VGA pictures: NAME.BLD (the 64,000
pixel bytes) and NAME.PLT (the 768 palette bytes), each with a 7-byte memory-image header.

With no INPUT, the program asks its questions on its 80 x 25 screen, as it always did.
With INPUTs (each a GIF, with or without its .gif extension), the answers come from the
command line and are typed into the same dialogue; each INPUT is converted in turn into
its own base name in the current directory.

  -o, --output=NAME       base name of the picture pair (one INPUT only; at most 8
                            characters); default: INPUT's base name
  -m, --method=METHOD     interpolation (i) or averaging (c); default: averaging
      --reuse             answer Y when asked whether to use the existing TEMP.RAW
      --no-reuse          answer N: decode the GIF again (the default)
      --batch             no screen at all: nothing on standard output, the program's
                            messages on standard error
      --frontend=KIND     window, terminal or piped, instead of the one chosen from
                            standard input and the display
      --help              display this help and exit
      --version           output version information and exit

Files, all in the current directory:
  NAME.BLD, NAME.PLT      the picture pair; an existing pair is never replaced
  temp.raw                the decoded GIF (TEMP.RAW), kept for reuse by the next run
  tempraw.inf             which GIF TEMP.RAW was made from, shown at the reuse question
  zoom.BLD, zoom.PLT      a zoomed view kept in ZIZI 'R UZIV (with graphics)

Exit status:
  0    the picture was converted
  1    a refusal (bad signature, too few colours, too wide, no disk space) or a
         trapped error, shown in a message box
  2    a run-time error that no trap caught
  3    the input ended while the program waited for a key
  4    the work file TEMP.RAW could not be made or opened
  64   a wrong command line, or a name the dialogue would refuse
  128+N  ended by signal N
With several INPUTs, the worst status of them all.

The full documentation: man mode13
)";
}

std::string VersionText() {
  return rules::VersionText("mode13");
}

}  // namespace mode13::host
