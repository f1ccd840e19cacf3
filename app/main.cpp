// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: reads the command line, picks the front-end, and runs the converter
// once for the dialogue or once for each INPUT, each on a machine of its own.
#include <signal.h>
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
#include "frontend/batch.h"
#include "frontend/loader.h"
#include "frontend/piped.h"
#include "host/jobs.h"
#include "host/options.h"
#include "host/private_work.h"
#include "host/session.h"
#include "machine/machine.h"
#include "machine/runtime/errors.h"
#include "rules/text.h"
#include "rules/version.h"
#include "state/state.h"

namespace {

using namespace mode13;

struct Outcome {
  int status = exit_status::kNormal;
  bool interrupted = false;
  std::vector<std::string> report;  // lines for standard error once the terminal is back
};

// One run of the converter, from start-up to its end, on a machine of its own whose files
// are those of files.
Outcome RunOnce(Frontend& frontend, bool unpaced, const host::Answers* answers, bool last,
                bool voice_is_stderr, bool quiet, FileSystem& files = PosixFileSystem::Host()) {
  Outcome outcome;
  host::Session session(answers);
  // Nobody watches a piped screen open out: its retrace costs no time.
  std::unique_ptr<Clock> clock;
  if (unpaced) {
    clock = std::make_unique<UnwatchedClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }
  Machine machine(frontend, std::move(clock), files);
  machine.SetHost(session);
  State state(machine);
  const RunEnd end = RunToStatus(state);
  outcome.status = end.status;
  outcome.interrupted = end.interrupted;
  std::string error = end.untrapped_error;
  if (end.input_ended) error = "the input ended while the program was waiting for a key";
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

// The directory the program was started in, with its last "/", when it works in another
// (-t): the INPUTs are named from it there, and the lines name them from it again.
std::string g_started_in;

// Where the program's lines go: standard error, each broken at blanks to a terminal's width
// there so that the terminal does not cut a word or a number in two.
void Say(const std::string& plain_line) {
  const std::string line = host::NamedFrom(g_started_in, plain_line);
  size_t width = 0;
  if (winsize size{}; isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    width = size.ws_col;
  }
  const std::string text = "mode13: " + line;
  if (width < 20) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  for (const std::string& part : rules::BreakAtBlanks(text, width, 8)) {
    std::fprintf(stderr, "%s\n", part.c_str());
  }
}

// INPUTs named from the current directory, for a run that works in another one.
void NameFromHere(std::vector<host::Conversion>* conversions) {
  std::vector<char> here(4096);
  if (!getcwd(here.data(), here.size())) return;
  g_started_in = std::string(here.data()) + "/";
  for (host::Conversion& c : *conversions) {
    if (!c.input.empty() && c.input[0] != '/') c.input = g_started_in + c.input;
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
      Say("cannot work in the target directory " + options->directory + ": " + std::strerror(why));
      *status = rules::kStatusFailure;
      return false;
    }
  }
  return true;
}

// The program's lines during the runs: on standard error at once when it is free (piped,
// batch), else kept until the screen has given the terminal back.
class Voice {
 public:
  explicit Voice(bool to_stderr) : to_stderr_(to_stderr) {}
  bool to_stderr() const { return to_stderr_; }
  void Tell(const std::string& line) {
    if (to_stderr_) {
      Say(line);
    } else {
      kept_.push_back(line);
    }
  }
  // What was kept, said now.
  void SayKept() {
    for (const std::string& line : kept_) Say(line);
    kept_.clear();
  }

 private:
  bool to_stderr_;
  std::vector<std::string> kept_;
};

// The dialogue's answers for one INPUT.
host::Answers AnswersFor(const host::Conversion& c, const host::Options& options, bool unwatched) {
  host::Answers answers;
  answers.input = c.input;
  answers.output = c.output;
  answers.interpolation = options.interpolation;
  answers.reuse = options.reuse;
  answers.dismiss_messages = unwatched;
  answers.directory = options.directory;
  answers.started_in = g_started_in;
  return answers;
}

// Each INPUT in turn, on a machine of its own; one that cannot be converted only says why.
// The worst status of them all.
int RunQueue(const host::Options& options, Frontend& frontend, bool unpaced, Voice* voice,
             FileSystem& files) {
  int status = rules::kStatusSuccess;
  size_t last = 0;
  for (size_t i = 0; i < options.conversions.size(); ++i) {
    if (options.conversions[i].problem.empty()) last = i;
  }
  for (size_t i = 0; i < options.conversions.size(); ++i) {
    const host::Conversion& c = options.conversions[i];
    if (!c.problem.empty()) {
      voice->Tell(c.problem);
      status = std::max(status, c.problem_status);
      continue;
    }
    if (!c.note.empty() && !options.quiet) voice->Tell(c.note);
    const host::Answers answers = AnswersFor(c, options, voice->to_stderr());
    const Outcome outcome =
        RunOnce(frontend, unpaced, &answers, i == last, voice->to_stderr(), options.quiet, files);
    status = std::max(status, outcome.status);
    for (const std::string& line : outcome.report) voice->Tell(line);
    if (outcome.interrupted) break;
  }
  return status;
}

// A batch's INPUTs side by side, up to options.jobs at once: the same files, lines and
// status as RunQueue's one after another (see host/jobs.h). False when the batch could not
// be run so and is to be run in turn; a stop signal ends the program on it once everything
// begun is said.
bool RunQueueAtOnce(const host::Options& options, unsigned jobs, int* status) {
  std::vector<size_t> runnable;
  for (size_t i = 0; i < options.conversions.size(); ++i) {
    if (options.conversions[i].problem.empty()) runnable.push_back(i);
  }
  if (runnable.size() < 2 || jobs < 2) return false;
  *status = rules::kStatusSuccess;
  size_t said_up_to = 0;  // every INPUT before it has been told of
  const auto say_problems_before = [&](size_t end) {
    for (; said_up_to < end; ++said_up_to) {
      const host::Conversion& c = options.conversions[said_up_to];
      if (c.problem.empty()) continue;
      Say(c.problem);
      *status = std::max(*status, c.problem_status);
    }
  };
  const auto job = [&](size_t i, host::JobPlace& place) {
    const host::Answers answers = AnswersFor(options.conversions[i], options, true);
    std::unique_ptr<Frontend> frontend =
        OpenBatchFrontend([&place](std::string_view line) { place.HostLine(line); });
    const Outcome outcome =
        RunOnce(*frontend, true, &answers, true, true, options.quiet, place.files());
    for (const std::string& line : outcome.report) place.Say(line);
    return outcome.status;
  };
  const auto told = [&](size_t i, const host::JobReport& report) {
    say_problems_before(i);
    const host::Conversion& c = options.conversions[i];
    if (!c.note.empty() && !options.quiet) Say(c.note);
    for (const host::JobReport::Line& line : report.lines) {
      if (line.host_line) {
        WriteHostLine(line.text);
      } else {
        Say(line.text);
      }
    }
    if (report.ended_by_signal != 0) {
      Say("the conversion of " + c.given + " ended by signal " +
          std::to_string(report.ended_by_signal) + " (" + strsignal(report.ended_by_signal) + ")");
    }
    *status = std::max(*status, report.status);
    said_up_to = i + 1;
  };
  const host::JobsRun run = host::RunJobs(runnable, jobs, job, told);
  if (!run.ran) return false;
  if (run.stop_signal != 0) {
    // Ended as a single run ends on the signal.
    std::fflush(stderr);
    signal(run.stop_signal, SIG_DFL);
    raise(run.stop_signal);
    *status = 128 + run.stop_signal;
    return true;
  }
  say_problems_before(options.conversions.size());
  return true;
}

// From this many INPUTs on, the directory's listing is kept from the first look-up.
constexpr size_t kManyInputs = 4;

// Nothing to run: every INPUT's problem, and the worst status.
int SayProblems(const host::Options& options) {
  int status = rules::kStatusSuccess;
  for (const host::Conversion& c : options.conversions) {
    Say(c.problem);
    status = std::max(status, c.problem_status);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  namespace host = mode13::host;
  host::Options options;
  if (int status = 0; !ReadCommandLine(argc, argv, &options, &status)) return status;
  // The program works in this directory from now on (-t has taken it there).
  PosixFileSystem::Host().CurrentDirectoryFixed();
  // Several INPUTs make many look-ups in one directory: its listing is kept from the first
  // on, and a name it does not hold is not looked up.
  if (options.conversions.size() >= kManyInputs) PosixFileSystem::Host().KeepListingsAtOnce();
  host::ListedNames files(PosixFileSystem::Host());
  host::PlanConversions(&options.conversions, files);
  const bool from_command_line = !options.conversions.empty();
  if (from_command_line &&
      std::none_of(options.conversions.begin(), options.conversions.end(),
                   [](const host::Conversion& c) { return c.problem.empty(); })) {
    return SayProblems(options);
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
  // Nobody watches a piped or batch run: its messages go to standard error as they come.
  Voice voice(batch || piped);
  int status = rules::kStatusSuccess;
  // A batch shows nothing, so its INPUTs can be converted side by side; a screen shows
  // one conversion after another.
  const unsigned jobs = options.jobs != 0 ? options.jobs : host::AvailableProcessors();
  if (from_command_line) {
    if (!batch || !RunQueueAtOnce(options, jobs, &status)) {
      status = RunQueue(options, *frontend, batch || piped, &voice, files);
    }
  } else {
    const Outcome outcome = RunOnce(*frontend, piped, nullptr, true, piped, options.quiet);
    status = outcome.status;
    for (const std::string& line : outcome.report) voice.Tell(line);
  }
  // Screens that could not be written are lost output: said, and not a success.
  if (const int write_error = piped ? PipedWriteError(*frontend) : 0; write_error != 0) {
    voice.Tell(std::string("write error: ") + std::strerror(write_error));
    if (status == rules::kStatusSuccess) status = rules::kStatusFailure;
  }
  frontend.reset();  // gives the terminal back before anything is said on it
  voice.SayKept();
  return status;
}
