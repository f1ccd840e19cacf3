// SPDX-License-Identifier: GPL-3.0-or-later
// The program run as a whole process, as a user runs it: for the benchmarks that time
// start-up and whole conversions from outside.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace mode13::bench {

struct ProcessRun {
  double seconds = 0;  // from the spawn to the end of the wait
  int status = -1;     // the exit status, or -1 when it did not start or end normally
};

// Runs argv in the current directory with standard input read from the file `input` and
// standard output and error thrown away, and waits for it.
inline ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& input) {
  ProcessRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// The peak resident memory, in KiB, of one run of argv as RunProcess runs it, measured by a
// small program in between; -1 when the run does not end with `status`.
inline long PeakMemoryKib(const std::vector<std::string>& argv, const std::string& input,
                          int status) {
  const std::string report =
      (std::filesystem::temp_directory_path() / ("mode13-peak-" + std::to_string(getpid())))
          .string();
  std::vector<std::string> measured = {MODE13_PEAK_MEMORY, report};
  measured.insert(measured.end(), argv.begin(), argv.end());
  const ProcessRun run = RunProcess(measured, input);
  long kib = -1;
  std::ifstream(report) >> kib;
  std::filesystem::remove(report);
  return run.status == status ? kib : -1;
}

}  // namespace mode13::bench
