// SPDX-License-Identifier: GPL-3.0-or-later
// huewiden: any picture into a GIF87a that mode13 converts: a full 256-entry colour table,
// at most 2,048 pixels across, shaped for the 4:3 screen it will be shown on; several
// pictures, when asked, on one table.
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "colours.h"
#include "convert.h"
#include "names.h"
#include "options.h"
#include "palettefile.h"
#include "place.h"
#include "read.h"
#include "rules/version.h"
#include "shape.h"
#include "table.h"
#include "write.h"

namespace {

using namespace huewiden;
using mode13::rules::kStatusFailure;
using mode13::rules::kStatusSuccess;

// One INPUT on its way to its GIF.
struct Job {
  std::string input, output;
  Picture picture;
  int source_width = 0, source_height = 0;
  Plan plan;
  size_t colour_count = 0;
  bool reduced = false;
};

void Report(const std::string& file, const std::string& problem) {
  std::cerr << "huewiden: " << file << ": " << problem << "\n";
}

// Each INPUT's GIF: -o, or the default name, none given twice in one run.
std::vector<Job> NameOutputs(const Options& options) {
  std::vector<Job> jobs;
  std::set<std::string> taken;
  for (const std::string& input : options.inputs) {
    Job job;
    job.input = input;
    job.output = options.output.empty() ? DefaultOutput(input, taken) : options.output;
    taken.insert(TakenKey(job.output));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The palette files the table rules name, read before any picture: the given palette and
// each --keep source. False, reported, when one of them is wrong.
bool LoadTableRules(const Options& options, TableRules* rules) {
  rules->transparent = options.transparent;
  rules->colours = options.colours.colours;
  rules->dither = options.dither;
  rules->background = options.read.background;
  try {
    if (!options.palette.empty()) rules->given = ReadPaletteFile(options.palette);
  } catch (const Refusal& refusal) {
    Report(options.palette, refusal.what());
    return false;
  }
  for (const KeepRule& keep : options.keep) {
    std::vector<Rgb> source;
    try {
      source = keep.source == "vga" ? VgaTextColours() : ReadPaletteFile(keep.source);
    } catch (const Refusal& refusal) {
      Report(keep.source, refusal.what());
      return false;
    }
    if (size_t(keep.last) >= source.size()) {
      Report(keep.source, "holds " + std::to_string(source.size()) + " entries, no entry " +
                              std::to_string(keep.last) + " to keep");
      return false;
    }
    for (int i = keep.first; i <= keep.last; ++i) rules->kept.push_back({i, source[size_t(i)]});
  }
  return true;
}

// The picture read and shaped; false, reported, when the INPUT cannot be read.
bool ReadAndShape(const Options& options, Job* job) {
  try {
    job->picture = ReadPicture(job->input, options.read);
  } catch (const Refusal& refusal) {
    Report(job->input, refusal.what());
    return false;
  } catch (const std::bad_alloc&) {
    Report(job->input, "out of memory");
    return false;
  }
  job->source_width = job->picture.width;
  job->source_height = job->picture.height;
  job->picture = ShapePicture(job->picture, options.shape, &job->plan);
  return true;
}

size_t CountRole(const Table& table, Role role) {
  return static_cast<size_t>(std::count(table.roles.begin(), table.roles.end(), role));
}

// The table the rules make for these jobs' pictures, each picture mapped onto it.
bool ColourTogether(const TableRules& rules, std::vector<Job*>& jobs, Table* table) {
  std::vector<Picture> pictures;
  for (Job* job : jobs) pictures.push_back(std::move(job->picture));
  try {
    *table = ShareTable(pictures, rules);
  } catch (const Refusal& refusal) {
    Report(jobs.front()->input, refusal.what());
    return false;
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->picture = std::move(pictures[i]);
    jobs[i]->colour_count = CountRole(*table, Role::kChosen) + CountRole(*table, Role::kKept);
    jobs[i]->reduced = rules.given.empty();
  }
  return true;
}

void SayWhatWasDone(const Job& job, const Options& options) {
  const Plan& plan = job.plan;
  const bool reshaped = plan.width != plan.picture_width || plan.height != plan.picture_height ||
                        plan.crop_width != job.source_width ||
                        plan.crop_height != job.source_height;
  const char* shape = !reshaped                             ? "shape kept"
                      : options.shape.shape == Shape::kFill ? "cropped to 4:3"
                      : options.shape.shape == Shape::kFit  ? "padded to 4:3"
                                                            : "shape kept";
  std::string colours;
  if (!options.palette.empty()) {
    colours = "mapped onto " + options.palette;
  } else if (options.TableRulesApply()) {
    colours = std::to_string(job.colour_count) +
              (options.shared ? " colours on the shared table" : " colours on its table");
  } else {
    colours = std::to_string(job.colour_count) +
              (job.reduced ? " colours chosen by libimagequant" : " colours kept exactly");
  }
  std::cerr << "huewiden: " << job.input << " (" << job.source_width << " x " << job.source_height
            << ") -> " << job.output << " (" << job.picture.width << " x " << job.picture.height
            << ", " << shape << (plan.Scales() ? ", scaled" : "") << ", " << colours << ")\n";
}

bool Place(const std::string& path, const std::vector<uint8_t>& bytes, bool force) {
  try {
    PlaceFile(path, bytes, force);
    return true;
  } catch (const Refusal& refusal) {
    Report(path, refusal.what());
    return false;
  }
}

bool PlaceGif(const std::string& path, const Picture& picture, bool force) {
  try {
    PlaceFile(path, EncodeGif87a(picture), force);
    return true;
  } catch (const Refusal& refusal) {
    Report(path, refusal.what());
    return false;
  }
}

bool WritePalette(const Options& options, const std::vector<Rgb>& palette) {
  return options.palette_out.empty() ||
         Place(options.palette_out, EncodePaletteFile(options.palette_out, palette), options.force);
}

// Without one table for all, each INPUT stands alone: a failure is reported and the next
// one is still made. The run ends with the worst status.
int MakeEach(const Options& options, const TableRules& rules, std::vector<Job>& jobs) {
  int status = kStatusSuccess;
  for (Job& job : jobs) {
    if (!ReadAndShape(options, &job)) {
      status = kStatusFailure;
      continue;
    }
    Table table;
    std::vector<Job*> one = {&job};
    if (options.TableRulesApply()) {
      if (!ColourTogether(rules, one, &table)) {
        status = kStatusFailure;
        continue;
      }
    } else {
      job.picture = ColourAlone(job.picture, options.colours, &job.reduced, &job.colour_count);
    }
    if (!PlaceGif(job.output, job.picture, options.force) ||
        !WritePalette(options, job.picture.palette)) {
      status = kStatusFailure;
      continue;
    }
    if (options.verbose) SayWhatWasDone(job, options);
  }
  return status;
}

// One table for all: every INPUT is read before anything is written, and one that fails
// leaves nothing written at all, so that the GIFs made share the table the user asked for.
int MakeTogether(const Options& options, const TableRules& rules, std::vector<Job>& jobs) {
  std::vector<std::string> outputs;
  for (const Job& job : jobs) outputs.push_back(job.output);
  if (!options.palette_out.empty()) outputs.push_back(options.palette_out);
  for (const std::string& output : outputs) {
    try {
      CheckNameFree(output, options.force);
    } catch (const Refusal& refusal) {
      Report(output, refusal.what());
      return kStatusFailure;
    }
  }
  std::vector<Job*> all;
  for (Job& job : jobs) {
    if (!ReadAndShape(options, &job)) return kStatusFailure;
    all.push_back(&job);
  }
  Table table;
  if (!ColourTogether(rules, all, &table)) return kStatusFailure;
  for (const Job& job : jobs) {
    if (!PlaceGif(job.output, job.picture, options.force)) return kStatusFailure;
    if (options.verbose) SayWhatWasDone(job, options);
  }
  return WritePalette(options, table.colours) ? kStatusSuccess : kStatusFailure;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseCommandLine(argc, argv, &options); status >= 0) return status;
  RemoveTemporaryOnSignal();
  TableRules rules;
  if (!LoadTableRules(options, &rules)) return kStatusFailure;
  std::vector<Job> jobs = NameOutputs(options);
  try {
    return options.shared || !options.palette.empty() ? MakeTogether(options, rules, jobs)
                                                      : MakeEach(options, rules, jobs);
  } catch (const std::bad_alloc&) {
    std::cerr << "huewiden: out of memory\n";
    return kStatusFailure;
  }
}
