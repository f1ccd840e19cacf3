// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: reads the command line, picks the front-end, and runs the converter
// once for the dialogue or once for each INPUT, each on a machine of its own.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "frontend/loader.h"
#include "frontend/piped.h"
#include "host/options.h"
#include "host/session.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "rules/version.h"
#include "state/state.h"

namespace {

using namespace mode13;

struct Outcome {
  int status = exit_status::kNormal;
  bool interrupted = false;
  std::vector<std::string> report;  // lines for standard error once the terminal is back
};

// One run of the converter, from start-up to its end, on a machine of its own.
Outcome RunOnce(Frontend& frontend, bool unpaced, const host::Answers* answers, bool last,
                bool voice_is_stderr, bool quiet) {
  Outcome outcome;
  host::Session session(answers);
  // Nobody watches a piped screen open out: its retrace costs no time.
  std::unique_ptr<Clock> clock;
  if (unpaced) {
    clock = std::make_unique<UnwatchedClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }
  Machine machine(frontend, std::move(clock));
  machine.SetHost(session);
  std::string error;
  try {
    State state(machine);
    outcome.status = RunConverter(state);
  } catch (const RuntimeError& e) {
    outcome.status = exit_status::kUntrapped;
    error = "run-time error " + std::to_string(e.code()) + ": " + RuntimeErrorName(e.code());
  } catch (const InputEnded&) {
    outcome.status = exit_status::kInputEnded;
    error = "the input ended while the program was waiting for a key";
  } catch (const Interrupted& interrupted) {
    outcome.status = 128 + interrupted.signal;
    outcome.interrupted = true;
  }
  if (last && !outcome.interrupted) frontend.Finish(machine);
  // A screen's host line goes with the screen: what it said at the end is said again.
  if (!voice_is_stderr && !session.ending_refusal().empty()) {
    outcome.report.push_back(session.ending_refusal());
  }
  if (!error.empty()) outcome.report.push_back(error);
  if (const std::string summary = session.Summary(); !summary.empty() && !quiet) {
    outcome.report.push_back(summary);
  }
  return outcome;
}

// Where the program's lines go: standard error, each broken at blanks to a terminal's width
// there so that the terminal does not cut a word or a number in two.
void Say(const std::string& line) {
  size_t width = 0;
  if (winsize size{}; isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    width = size.ws_col;
  }
  const std::string text = "mode13: " + line;
  if (width < 20) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  for (const std::string& part : host::BreakAtBlanks(text, width, 8)) {
    std::fprintf(stderr, "%s\n", part.c_str());
  }
}

// INPUTs named from the current directory, for a run that works in another one.
void NameFromHere(std::vector<host::Conversion>* conversions) {
  std::vector<char> here(4096);
  if (!getcwd(here.data(), here.size())) return;
  for (host::Conversion& c : *conversions) {
    if (!c.input.empty() && c.input[0] != '/') c.input = std::string(here.data()) + "/" + c.input;
  }
}

// Reads the command line; false with the status to end with at once.
bool ReadCommandLine(int argc, char** argv, host::Options* options, int* status) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  bool try_help = false;
  if (!host::ParseOptions(args, options, &error, &try_help)) {
    std::fprintf(stderr, "mode13: %s\n", error.c_str());
    if (try_help) std::fprintf(stderr, "Try 'mode13 --help' for more information.\n");
    *status = rules::kStatusUsage;
    return false;
  }
  if (options->help || options->version) {
    const std::string text = options->help ? host::HelpText() : host::VersionText();
    std::fputs(text.c_str(), stdout);
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    *status = written ? rules::kStatusSuccess : rules::kStatusFailure;
    return false;
  }
  // The pairs and the work file go into the target directory: the run works there.
  if (!options->directory.empty()) {
    NameFromHere(&options->conversions);
    if (chdir(options->directory.c_str()) != 0) {
      const int why = errno;
      Say("cannot work in the target directory " + options->directory + ": " +
          std::strerror(why));
      *status = rules::kStatusFailure;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace host = mode13::host;
  host::Options options;
  if (int status = 0; !ReadCommandLine(argc, argv, &options, &status)) return status;
  host::PlanConversions(&options.conversions);

  const bool from_command_line = !options.conversions.empty();
  // The conversions that run; the others only say why not.
  std::vector<const host::Conversion*> runs;
  int status = 0;
  for (const host::Conversion& c : options.conversions) {
    if (c.problem.empty()) {
      runs.push_back(&c);
    } else {
      status = std::max(status, c.problem_status);
    }
  }
  if (from_command_line && runs.empty()) {
    for (const host::Conversion& c : options.conversions) Say(c.problem);
    return status;
  }

  std::string error;
  std::unique_ptr<Frontend> frontend = OpenFrontend(options.frontend, &error);
  if (!frontend) {
    Say(error);
    return rules::kStatusUnavailable;
  }
  const bool batch = options.frontend == host::FrontendChoice::kBatch;
  const bool piped =
      !batch && (options.frontend == host::FrontendChoice::kPiped ||
                 (options.frontend == host::FrontendChoice::kAuto && !isatty(STDIN_FILENO)));
  const bool voice_is_stderr = batch || piped;

  std::vector<std::string> report;
  // Standard error is free while a piped or batch run goes on: each line is said at once.
  const auto tell = [&](const std::string& line) {
    if (voice_is_stderr) {
      Say(line);
    } else {
      report.push_back(line);
    }
  };
  const size_t items = from_command_line ? options.conversions.size() : 1;
  size_t ran = 0;
  for (size_t i = 0; i < items; ++i) {
    host::Answers answers;
    if (from_command_line) {
      const host::Conversion& c = options.conversions[i];
      if (!c.problem.empty()) {
        tell(c.problem);
        continue;
      }
      if (!c.note.empty() && !options.quiet) tell(c.note);
      answers.input = c.input;
      answers.output = c.output;
      answers.interpolation = options.interpolation;
      answers.reuse = options.reuse;
      answers.dismiss_messages = voice_is_stderr;
      answers.directory = options.directory;
    }
    ++ran;
    const bool last = !from_command_line || ran == runs.size();
    Outcome outcome = RunOnce(*frontend, batch || piped, from_command_line ? &answers : nullptr,
                              last, voice_is_stderr, options.quiet);
    status = std::max(status, outcome.status);
    for (const std::string& line : outcome.report) tell(line);
    if (outcome.interrupted) break;
  }
  // Screens that could not be written are lost output: said, and not a success.
  if (const int write_error = piped ? PipedWriteError(*frontend) : 0; write_error != 0) {
    report.push_back(std::string("write error: ") + std::strerror(write_error));
    if (status == exit_status::kNormal) status = rules::kStatusFailure;
  }
  frontend.reset();  // gives the terminal back before anything is said on it
  for (const std::string& line : report) Say(line);
  return status;
}
