// SPDX-License-Identifier: GPL-3.0-or-later
// The host around one conversion: it explains the converter's refusals on the front-end's
// host line, keeps the record of TEMP.RAW, answers the questions from the command line when
// it has answers, and says at the end what was written.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/workrecord.h"
#include "machine/program_events.h"

namespace mode13::host {

// The dialogue's answers, as the command line gives them.
struct Answers {
  std::string input;   // the input name as it is typed at the prompt, without ".GIF"
  std::string output;  // the output base name
  bool interpolation = false;
  bool reuse = false;
  // Whether a message box is dismissed too (no one watches a piped or batch run).
  bool dismiss_messages = false;
  // The directory the files are in, as the user named it ("" for the current one): the
  // summary names the files from where the user is.
  std::string directory;
  // Where the program was started, with its last "/", when the run works in another
  // directory and so names the INPUT from there: the lines name it from here again.
  std::string started_in;
};

// The line with every name that begins with the directory started_in ("/home/me/pics/")
// named from that directory ("./photo.gif"); the line as it is for an empty started_in or
// the root.
std::string NamedFrom(const std::string& started_in, std::string line);

class Session : public Host {
 public:
  // Without answers, every question is left to the person at the keyboard.
  explicit Session(const Answers* answers = nullptr) : answers_(answers) {}

  void Asking(Machine& pc, Question question) override;
  void InputChosen(Machine& pc, std::string_view input_name, int reuse) override;
  void Refused(Machine& pc, const RefusalNote& note) override;
  void WorkFilePlaced(Machine& pc, std::string_view input_name, unsigned width,
                      unsigned height) override;
  void PictureSaved(Machine& pc, std::string_view output_name) override;
  // Writes the record of the TEMP.RAW this run placed, now that nothing of the PC follows.
  void ProgramEnding(Machine& pc) override;

  // "wrote SUNSET.BLD (64,007 bytes) and SUNSET.PLT (775 bytes); TEMP.RAW kept (307,200
  // bytes)", or empty when no picture was written.
  std::string Summary() const;
  // The explanation of the refusal the run ended with (empty when it did not end so).
  const std::string& ending_refusal() const { return ending_refusal_; }

 private:
  void Say(Machine& pc, const std::string& line);
  void Answer(Machine& pc, const std::string& keys);

  const Answers* answers_;
  std::optional<WorkRecord> record_;  // of the TEMP.RAW placed, until the program's end
  std::optional<uint64_t> kept_raw_;  // TEMP.RAW's size at the end
  Dos* dos_ = nullptr;                // the machine's, while the summary may ask it
  std::set<Question> answered_;
  std::vector<std::string> saved_;
  std::string ending_refusal_;
  // A refusal's line stays while the refused answer is asked for again, and goes at this
  // question; a warning or an ending refusal stays to the end (kStartKey: nothing is kept).
  Question clear_at_ = Question::kStartKey;
  bool keep_to_end_ = false;
  bool line_shown_ = false;
};

}  // namespace mode13::host
