// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/options.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "host/voice.h"
#include "machine/dos/names.h"
#include "rules/names.h"
#include "rules/text.h"
#include "rules/version.h"

namespace mode13::host {

namespace {

using rules::AsciiLower;
using rules::EndsWithIgnoringAsciiCase;
using rules::IsSeparator;

// ---- reading the arguments ----

// The long options; those that take a value say so. Single letters stand for some.
struct LongOption {
  const char* name;
  bool value;
  char letter;
};
constexpr LongOption kLongOptions[] = {
    {"output", true, 'o'},   {"method", true, 'm'}, {"target-directory", true, 't'},
    {"output-dir", true, 0}, {"reuse", false, 0},   {"no-reuse", false, 0},
    {"batch", false, 0},     {"frontend", true, 0}, {"quiet", false, 'q'},
    {"help", false, 0},      {"version", false, 0},     {"jobs", true, 'j'},
};

// A long option by its name or an abbreviation that fits only one. An abbreviation of
// "output" is "--output", though "--output-dir" begins with it too.
const LongOption* FindLong(const std::string& name, bool* ambiguous) {
  *ambiguous = false;
  std::vector<const LongOption*> fits;
  for (const LongOption& option : kLongOptions) {
    const std::string_view full = option.name;
    if (full == name) return &option;
    if (full.substr(0, name.size()) == name) fits.push_back(&option);
  }
  if (fits.size() == 1) return fits[0];
  for (const LongOption* shortest : fits) {
    const std::string_view stem = shortest->name;
    if (std::all_of(fits.begin(), fits.end(), [&](const LongOption* other) {
          return std::string_view(other->name).substr(0, stem.size()) == stem;
        })) {
      return shortest;
    }
  }
  *ambiguous = !fits.empty();
  return nullptr;
}

const LongOption* FindLetter(char letter) {
  for (const LongOption& option : kLongOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

// A word of a value by its name or an abbreviation of it ("interp"): the index in words, or
// -1 when it names none or more than one.
int FindWord(const std::string& given, std::initializer_list<const char*> words) {
  const std::string word = AsciiLower(given);
  int found = -1, index = 0;
  for (const char* candidate : words) {
    const std::string full = candidate;
    if (full == word) return index;
    if (!word.empty() && full.rfind(word, 0) == 0) found = found == -1 ? index : -2;
    ++index;
  }
  return found < 0 ? -1 : found;
}

// One option as the command line gave it, its value taken along when it has one.
struct GivenOption {
  const LongOption* option = nullptr;
  std::string shown;  // as the messages name it: "--output", "-o"
  std::string value;
};

// What the arguments said before they are turned into conversions.
struct Arguments {
  std::vector<GivenOption> options;
  std::vector<std::string> inputs;
};

// The value of an option that takes one, from the next argument when it was not attached.
bool TakeValue(const std::vector<std::string>& args, size_t* i, GivenOption* given,
               std::string* error) {
  if (*i + 1 >= args.size()) {
    *error = "option '" + given->shown + "' requires an argument";
    return false;
  }
  given->value = args[++*i];
  return true;
}

// "--name", "--name=value" or "--name value", and abbreviations of the name.
bool ReadLongOption(const std::vector<std::string>& args, size_t* i, Arguments* read,
                    std::string* error) {
  const std::string& arg = args[*i];
  const size_t eq = arg.find('=');
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  bool ambiguous = false;
  GivenOption given;
  given.option = FindLong(name, &ambiguous);
  if (!given.option) {
    *error = ambiguous ? "option '" + arg.substr(0, eq) + "' is ambiguous"
                       : "unrecognized option '" + arg.substr(0, eq) + "'";
    return false;
  }
  given.shown = std::string("--") + given.option->name;
  if (eq != std::string::npos) {
    if (!given.option->value) {
      *error = "option '" + given.shown + "' doesn't allow an argument";
      return false;
    }
    given.value = arg.substr(eq + 1);
  } else if (given.option->value && !TakeValue(args, i, &given, error)) {
    return false;
  }
  read->options.push_back(given);
  return true;
}

// "-q", "-o NAME", "-oNAME", and letters together ("-qmi").
bool ReadShortOptions(const std::vector<std::string>& args, size_t* i, Arguments* read,
                      std::string* error) {
  const std::string& arg = args[*i];
  for (size_t k = 1; k < arg.size(); ++k) {
    GivenOption given;
    given.option = FindLetter(arg[k]);
    if (!given.option) {
      *error = std::string("invalid option -- '") + arg[k] + "'";
      return false;
    }
    given.shown = std::string("-") + arg[k];
    if (given.option->value) {
      if (k + 1 < arg.size()) {
        given.value = arg.substr(k + 1);
      } else if (!TakeValue(args, i, &given, error)) {
        return false;
      }
      read->options.push_back(given);
      return true;
    }
    read->options.push_back(given);
  }
  return true;
}

bool ReadArguments(const std::vector<std::string>& args, Arguments* read, std::string* error) {
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      read->inputs.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg[1] == '-') {
      if (!ReadLongOption(args, &i, read, error)) return false;
    } else if (!ReadShortOptions(args, &i, read, error)) {
      return false;
    }
  }
  return true;
}

// ---- what the options mean ----

// What the options asked for that the conversions are made from.
struct Asked {
  std::string output;
  const char* needs_input = nullptr;  // an option that means nothing without an INPUT
};

// More conversions at once than this would only wait for one another.
constexpr unsigned kMostJobs = 4096;

// A number of jobs: decimal digits, from 1 to kMostJobs.
bool ReadJobs(const std::string& value, unsigned* jobs) {
  if (value.empty() || value.size() > 4) return false;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kMostJobs) return false;
  *jobs = n;
  return true;
}

bool ApplyOption(const GivenOption& given, Options* options, Asked* asked, std::string* error) {
  const std::string name = given.option->name;
  const std::string& value = given.value;
  if (name == "help") {
    options->help = true;
  } else if (name == "version") {
    options->version = true;
  } else if (name == "quiet") {
    options->quiet = true;
  } else if (name == "output") {
    asked->output = value;
    asked->needs_input = "--output";
  } else if (name == "target-directory" || name == "output-dir") {
    if (value.empty()) {
      *error = "the target directory is an empty name: give one with -t DIR";
      return false;
    }
    options->directory = value;
    asked->needs_input = "--target-directory";
  } else if (name == "method") {
    // "c" is the PC's own key for colour averaging.
    const int method = FindWord(value, {"interpolation", "averaging", "c"});
    if (method < 0) {
      *error = "invalid method '" + value + "': interpolation (i) or averaging (c)";
      return false;
    }
    options->interpolation = method == 0;
    asked->needs_input = "--method";
  } else if (name == "reuse" || name == "no-reuse") {
    options->reuse = name == "reuse";
    asked->needs_input = "--reuse";
  } else if (name == "jobs") {
    if (!ReadJobs(value, &options->jobs)) {
      *error = "invalid number of jobs '" + value + "': a whole number from 1 to " +
               std::to_string(kMostJobs);
      return false;
    }
    asked->needs_input = "--jobs";
  } else if (name == "batch") {
    options->frontend = FrontendChoice::kBatch;
    asked->needs_input = "--batch";
  } else if (name == "frontend") {
    const int choice = FindWord(value, {"window", "terminal", "piped"});
    if (choice < 0) {
      *error = "invalid front-end '" + value + "': window, terminal or piped";
      return false;
    }
    constexpr FrontendChoice kChoices[] = {FrontendChoice::kWindow, FrontendChoice::kTerminal,
                                           FrontendChoice::kPiped};
    options->frontend = kChoices[choice];
  }
  return true;
}

// Options that need an INPUT, or only one.
bool CheckCombination(const Options& options, const Asked& asked, const Arguments& read,
                      std::string* error) {
  if (read.inputs.empty() && asked.needs_input) {
    *error = std::string(asked.needs_input) + " needs an INPUT";
    return false;
  }
  const bool have_output =
      std::any_of(read.options.begin(), read.options.end(),
                  [](const GivenOption& o) { return o.option->letter == 'o'; });
  const std::string count = std::to_string(read.inputs.size());
  if (have_output && read.inputs.size() > 1) {
    *error = "--output names the pair of one INPUT only; " + count +
             " were given (without it, each INPUT's pair takes INPUT's name)";
    return false;
  }
  if (options.reuse && read.inputs.size() > 1) {
    *error = "--reuse uses one TEMP.RAW for one INPUT only; " + count + " were given";
    return false;
  }
  return true;
}

// The input as typed at the prompt (".gif" is added there) and the pair's name.
Conversion MakeConversion(const std::string& input, const Asked& asked, bool have_output) {
  Conversion conversion;
  conversion.given = input;
  conversion.input = input;
  if (EndsWithIgnoringAsciiCase(input, ".gif")) conversion.input.resize(input.size() - 4);
  conversion.output_given = have_output;
  if (have_output) {
    conversion.output = asked.output;
  } else {
    size_t start = conversion.input.size();
    while (start > 0 && !IsSeparator(conversion.input[start - 1])) --start;
    conversion.output = conversion.input.substr(start);
  }
  return conversion;
}

// ---- looking at the disk ----

constexpr size_t kLongestLine = 255;

// Characters the prompt's line input cannot take.
bool Typeable(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The disk as the PC sees it, on the host's file system or a test's.
class Disk {
 public:
  explicit Disk(FileSystem& fs) : fs_(fs) {}

  FileSystem& fs() { return fs_; }

  // Whether DOS can open the file for reading, as the dialogue asks: its name resolves, the
  // host opens it, and it is not a directory.
  bool CanOpen(const std::string& name) {
    const ResolvedName resolved = ResolveDosName(fs_, name);
    int file = -1;
    if (resolved.error != 0 || fs_.Open(resolved.path, HostAccess::kRead, &file) != 0) {
      return false;
    }
    HostStatus status;
    const bool opened =
        fs_.StatusOf(file, &status) == 0 && status.kind != HostStatus::Kind::kDirectory;
    fs_.Close(file);
    return opened;
  }

  bool PairExists(const std::string& base) {
    return CanOpen(base + ".bld") || CanOpen(base + ".plt");
  }

  // The pair's own name, as two names of one pair are compared: ignoring case.
  std::string PairKey(const std::string& base) { return AsciiLower(HostPath(base + ".bld", fs_)); }

  // Why the pair cannot be written where the name points ("" when it can): a directory that
  // is missing, or one in which no file can be made (tried with a hidden file of a fresh
  // name, made and removed again, as the pair itself will be made beside its name).
  std::string UnwritableDirectory(const std::string& output) {
    const std::string path = ResolveDosName(fs_, output + ".bld").path;
    const std::string dir = DirectoryOf(output);
    if (path.empty()) {
      return "the directory " + dir + " of the output name " + output + " does not exist";
    }
    const size_t slash = path.rfind('/');
    const std::string host_dir = slash == std::string::npos ? ""
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
    if (const int why = CannotMakeFilesIn(host_dir); why != 0) {
      return "the picture cannot be written into " +
             (dir.empty() ? std::string("this directory") : dir) + " (" + std::strerror(why) + ")";
    }
    return {};
  }

 private:
  // The directory part of a name as given, "" for none.
  static std::string DirectoryOf(const std::string& name) {
    size_t at = name.size();
    while (at > 0 && !IsSeparator(name[at - 1])) --at;
    if (at == 0 && name.size() >= 2 && name[1] == ':') at = 2;
    return name.substr(0, at);
  }

  // 0 when a file can be made in the host directory, else the errno that refused it. Tried
  // once for each directory: a batch's INPUTs mostly write into one, and every try is a
  // file made and removed there.
  int CannotMakeFilesIn(const std::string& host_dir) {
    if (const auto known = tried_.find(host_dir); known != tried_.end()) return known->second;
    int file = -1;
    std::string probe;
    int why = fs_.CreateTemporary(host_dir, ".mode13-", &file, &probe);
    if (why == 0) {
      fs_.Close(file);
      fs_.Remove(probe);
    }
    tried_[host_dir] = why;
    return why;
  }

  FileSystem& fs_;
  std::map<std::string, int> tried_;
};

// The problem of an INPUT's own name, "" for none.
std::string InputProblem(Disk& disk, const Conversion& c) {
  if (!Typeable(c.input) || c.input.size() > kLongestLine) {
    return "the input name '" + c.input +
           "' cannot be typed at the prompt: no control characters, at most 255 characters";
  }
  const std::string input_name = c.input + std::string(rules::kInputExtension);
  if (!disk.CanOpen(input_name)) {
    return ExplainRefusal({Refusal::kInputMissing, input_name}, 0, disk.fs());
  }
  return {};
}

// The problem of a name given with -o, "" for none.
std::string GivenOutputProblem(Disk& disk, const std::string& out) {
  if (out == "." || out == "..") {
    return "the output name '" + out + "' has no base name: give one with -o NAME";
  }
  switch (rules::CheckOutputName(out)) {
    case rules::OutputNameFit::kNoBase:
      return "the output name '" + out + "' has no base name: give one with -o NAME";
    case rules::OutputNameFit::kTooLong: {
      std::string problem = "output names have at most 8 characters (directory included); " + out +
                            " has " + std::to_string(out.size()) +
                            ": give a shorter one with -o NAME";
      // Within this directory, DOS's own short name for it is one.
      if (out.find_first_of("/\\:") == std::string::npos) {
        const std::string short_name = rules::ShortName(
            out, [&](std::string_view name) { return disk.PairExists(std::string(name)); });
        if (!short_name.empty()) problem += ", such as -o " + short_name;
      }
      return problem;
    }
    case rules::OutputNameFit::kFits:
      break;
  }
  if (EndsWithIgnoringAsciiCase(out, ".bld") || EndsWithIgnoringAsciiCase(out, ".plt")) {
    return "output names are given without an extension: -o PIC writes PIC.BLD and PIC.PLT";
  }
  if (!Typeable(out)) return "the output name cannot hold control characters";
  return {};
}

// The pair's name from an INPUT's base name: the name itself when DOS holds it, else DOS's
// short name for it, the first that neither a pair here nor an earlier INPUT of this run
// takes; note then says so.
std::string FittingOutput(Disk& disk, const Conversion& c, const std::set<std::string>& planned,
                          std::string* note) {
  if (rules::IsDosBaseName(c.output)) return c.output;
  const std::string short_name = rules::ShortName(c.output, [&](std::string_view name) {
    const std::string base(name);
    return disk.PairExists(base) || planned.count(disk.PairKey(base)) > 0;
  });
  if (!short_name.empty()) {
    *note = c.given + ": \"" + c.output + "\" is not a DOS name, so the picture is " + short_name +
            ".BLD and " + short_name + ".PLT";
  }
  return short_name;
}

// Checks one conversion; the pair it will write is added to planned.
void PlanConversion(Disk& disk, Conversion* c, std::set<std::string>* planned) {
  const auto refuse = [c](std::string problem, int status) {
    c->problem = std::move(problem);
    c->problem_status = status;
  };
  if (std::string problem = InputProblem(disk, *c); !problem.empty()) {
    return refuse(problem, rules::kStatusUsage);
  }
  if (c->output_given) {
    if (std::string problem = GivenOutputProblem(disk, c->output); !problem.empty()) {
      return refuse(problem, rules::kStatusUsage);
    }
  } else {
    std::string output = FittingOutput(disk, *c, *planned, &c->note);
    if (output.empty()) {
      return refuse("nothing of the name " + c->input + " makes a DOS name: give one with -o NAME",
                    rules::kStatusUsage);
    }
    c->output = output;
  }
  if (disk.PairExists(c->output)) {
    return refuse(ExplainRefusal({Refusal::kOutputExists, c->output}, 0, disk.fs()),
                  rules::kStatusUsage);
  }
  const std::string pair = disk.PairKey(c->output);
  if (planned->count(pair)) {
    return refuse(
        "two inputs would both write " + c->output + ".BLD: give them one at a time with -o NAME",
        rules::kStatusUsage);
  }
  if (std::string problem = disk.UnwritableDirectory(c->output); !problem.empty()) {
    return refuse(problem, rules::kStatusFailure);
  }
  planned->insert(pair);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error,
                  bool* try_help) {
  *try_help = true;
  Arguments read;
  if (!ReadArguments(args, &read, error)) return false;
  Asked asked;
  for (const GivenOption& given : read.options) {
    if (!ApplyOption(given, options, &asked, error)) return false;
  }
  if (options->help || options->version) return true;
  if (!CheckCombination(*options, asked, read, error)) return false;
  const bool have_output =
      read.options.end() !=
      std::find_if(read.options.begin(), read.options.end(),
                   [](const GivenOption& o) { return o.option->letter == 'o'; });
  for (const std::string& input : read.inputs) {
    options->conversions.push_back(MakeConversion(input, asked, have_output));
  }
  return true;
}

void PlanConversions(std::vector<Conversion>* conversions, FileSystem& fs) {
  Disk disk(fs);
  std::set<std::string> planned;
  for (Conversion& c : *conversions) PlanConversion(disk, &c, &planned);
}

std::string HelpText() {
  return std::string(R"(Usage: mode13 [OPTION]... [INPUT]...
Convert GIF87a pictures into 320 x 200, 256-colour VGA pictures: NAME.BLD
(the 64,000 pixel bytes) and NAME.PLT (the 768 palette bytes), each with a
7-byte memory-image header.

With no INPUT, the program asks its questions on its 80 x 25 screen, as it
always did. With INPUTs (each a GIF, with or without its .gif extension), the
answers come from the command line and are typed into the same dialogue; each
INPUT is converted in turn into its own base name, and one INPUT that cannot be
converted does not stop the others. A base name DOS cannot hold (more than 8
characters, blanks, dots) becomes DOS's short name for it, the first that is
free: MYPHOT~1 for "My Photo 2024.gif".

  -o, --output=NAME      base name of the picture pair (one INPUT only; at most
                           8 characters); default: INPUT's base name
  -t, --target-directory=DIR, --output-dir=DIR
                         write the pairs and the work file into DIR, not here
  -m, --method=METHOD    interpolation (i) or averaging (c); default: averaging
      --reuse            answer Y when asked whether to use the existing
                           TEMP.RAW
      --no-reuse         answer N: decode the GIF again (the default)
      --batch            no screen at all: nothing on standard output, the
                           program's messages on standard error
  -j, --jobs=N           with --batch, convert up to N INPUTs at once (default:
                           one per processor; 1: one after another), leaving
                           the files and messages of one after another
  -q, --quiet            say nothing of what was written; problems still are
      --frontend=KIND    window, terminal or piped, instead of the one chosen
                           from standard input, MODE13_GRAPHICS and the display
      --help             display this help and exit
      --version          output version information and exit

Files, all in the current directory (or DIR):
  NAME.BLD, NAME.PLT     the picture pair; an existing pair is never replaced
  temp.raw               the decoded GIF (TEMP.RAW), kept for the next run
  tempraw.inf            which GIF TEMP.RAW was made from, shown at the reuse
                           question
  zoom.BLD, zoom.PLT     a zoomed view kept in ZIZI 'R UZIV (with graphics)

Environment:
  MODE13_GRAPHICS        sixel, kitty, iterm, symbols or none: the terminal,
                           even where a window could open, draws its pictures
                           that way
  NO_COLOR               set: the terminal's screen without colours

Exit status:
  0    the picture was converted
  1    a refusal (bad signature, too few colours, too wide, no disk space), a
         trapped error shown in a message box, or a directory the picture
         cannot be written into
  2    a run-time error that no trap caught
  3    the input ended while the program waited for a key
  4    the work file TEMP.RAW could not be made or opened
  64   a wrong command line, or a name the dialogue would refuse
  69   the front-end asked for cannot run here: no display, no terminal, a
         module not installed
  128+N  ended by signal N
With several INPUTs, the worst status of them all.

The full documentation: man mode13
)") + rules::ReportText();
}

std::string VersionText() {
  return rules::VersionText("mode13");
}

}  // namespace mode13::host
