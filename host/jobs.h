// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions side by side: a batch's INPUTs handed out to worker processes, each of which
// converts one INPUT after another in the current directory with a private directory of its
// own for the work file (so every conversion has its own TEMP.RAW and record), while what
// the conversions say is told in the order of the INPUTs, as one conversion after another
// would have told it.
//
// Processes rather than threads: each conversion has a stand-in PC and a run of the
// converter of its own, and the signal handling that keeps files whole or absent is the
// process's. At the end the work file of the last INPUT (in the batch's order) that made one
// takes its place in the directory with its record, as if the conversions had run one
// after another, and the private directories are gone, also after a stop signal or a full
// disk. A stop signal (Ctrl-C, kill, hang-up) goes to every worker; each ends as a single
// run ends on it, and the batch then ends on that signal too.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/hostfiles/filesystem.h"

namespace mode13::host {

// What a job is given in its worker.
class JobPlace {
 public:
  // The current directory, with the work file in the worker's private directory.
  virtual FileSystem& files() = 0;
  // A line of the host, as the batch front-end writes it on standard error.
  virtual void HostLine(std::string_view line) = 0;
  // A line of the program's own voice, said after the conversion.
  virtual void Say(std::string_view line) = 0;

 protected:
  ~JobPlace() = default;
};

// What a job told, in the order it told it.
struct JobReport {
  struct Line {
    bool host_line = false;  // else a line of the program's voice
    std::string text;
  };
  bool started = false;   // a worker took it
  bool finished = false;  // it ended and said how
  int status = 0;
  // The signal its worker ended by while it ran (a fault, not a stop signal), or 0.
  int ended_by_signal = 0;
  std::vector<Line> lines;
};

struct JobsRun {
  // false: nothing ran (no private directory or no worker could be made, or the
  // directory's own TEMP.RAW is no plain file a conversion may replace): the caller runs
  // the jobs itself, one after another.
  bool ran = false;
  // The stop signal that ended the batch, or 0.
  int stop_signal = 0;
};

// Runs job(index, place) for every index of indices in up to workers processes. told(index,
// report) is called in the order of indices for each job as soon as it and every job before
// it have finished; after a stop signal, for every job begun, then the run ends.
JobsRun RunJobs(const std::vector<size_t>& indices, unsigned workers,
                const std::function<int(size_t, JobPlace&)>& job,
                const std::function<void(size_t, const JobReport&)>& told);

// The processors this program may run on.
unsigned AvailableProcessors();

}  // namespace mode13::host
