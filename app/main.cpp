// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: reads the command line, picks the front-end, and runs the converter
// once for the dialogue or once for each INPUT, each on a machine of its own.
#include <unistd.h>

#include <algorithm>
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
                bool voice_is_stderr) {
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
  if (const std::string summary = session.Summary(); !summary.empty()) {
    outcome.report.push_back(summary);
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  namespace host = mode13::host;
  const std::vector<std::string> args(argv + 1, argv + argc);
  host::Options options;
  std::string error;
  bool try_help = false;
  if (!host::ParseOptions(args, &options, &error, &try_help)) {
    std::fprintf(stderr, "mode13: %s\n", error.c_str());
    if (try_help) std::fprintf(stderr, "Try 'mode13 --help' for more information.\n");
    return host::kUsageStatus;
  }
  if (options.help || options.version) {
    const std::string text = options.help ? host::HelpText() : host::VersionText();
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!host::CheckNames(options, &error)) {
    std::fprintf(stderr, "mode13: %s\n", error.c_str());
    return host::kUsageStatus;
  }

  std::unique_ptr<Frontend> frontend = OpenFrontend(options.frontend, &error);
  if (!frontend) {
    std::fprintf(stderr, "mode13: %s\n", error.c_str());
    return 1;
  }
  const bool batch = options.frontend == host::FrontendChoice::kBatch;
  const bool piped =
      !batch && (options.frontend == host::FrontendChoice::kPiped ||
                 (options.frontend == host::FrontendChoice::kAuto && !isatty(STDIN_FILENO)));
  const bool voice_is_stderr = batch || piped;

  int status = 0;
  std::vector<std::string> report;
  const size_t runs = std::max<size_t>(1, options.conversions.size());
  for (size_t i = 0; i < runs; ++i) {
    host::Answers answers;
    const bool from_command_line = !options.conversions.empty();
    if (from_command_line) {
      answers.input = options.conversions[i].input;
      answers.output = options.conversions[i].output;
      answers.interpolation = options.interpolation;
      answers.reuse = options.reuse;
      answers.dismiss_messages = voice_is_stderr;
    }
    Outcome outcome = RunOnce(*frontend, batch || piped, from_command_line ? &answers : nullptr,
                              i + 1 == runs, voice_is_stderr);
    status = std::max(status, outcome.status);
    // Standard error is free while a piped or batch run goes on: each run reports at once.
    if (voice_is_stderr) {
      for (const std::string& line : outcome.report) {
        std::fprintf(stderr, "mode13: %s\n", line.c_str());
      }
    } else {
      report.insert(report.end(), outcome.report.begin(), outcome.report.end());
    }
    if (outcome.interrupted) break;
  }
  // Screens that could not be written are lost output: said, and not a success.
  if (const int write_error = piped ? PipedWriteError(*frontend) : 0; write_error != 0) {
    report.push_back(std::string("write error: ") + std::strerror(write_error));
    if (status == exit_status::kNormal) status = 1;
  }
  frontend.reset();  // gives the terminal back before anything is said on it
  for (const std::string& line : report) std::fprintf(stderr, "mode13: %s\n", line.c_str());
  return status;
}
