// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/session.h"

#include <algorithm>

#include "host/voice.h"
#include "host/workrecord.h"
#include "machine/machine.h"
#include "rules/text.h"
#include "machine/pc/keyboard.h"
#include "rules/version.h"

namespace mode13::host {

namespace {

// The refusals after which the program ends, rather than asking again.
bool Ends(Refusal why) {
  return why != Refusal::kInputMissing && why != Refusal::kOutputTooLong &&
         why != Refusal::kOutputNoBase && why != Refusal::kOutputExists;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string SizeOf(const std::string& dos_name) {
  const auto stamp = StampOf(HostPath(dos_name));
  return stamp ? Grouped(stamp->size) : std::string("?");
}

}  // namespace

void Session::Say(Machine& pc, const std::string& line) {
  if (line.empty() && !line_shown_) return;
  line_shown_ = !line.empty();
  pc.frontend().ShowHostLine(line);
}

void Session::Answer(Machine& pc, const std::string& keys) {
  // Keys typed ahead would come before the answer and change it.
  pc.keyboard.Clear();
  for (char c : keys) pc.keyboard.Push(Key::Char(static_cast<uint8_t>(c)));
}

void Session::Asking(Machine& pc, Question question) {
  const bool kept = keep_to_end_ || (clear_at_ != Question::kStartKey && question != clear_at_);
  if (!kept) {
    clear_at_ = Question::kStartKey;
    // What TEMP.RAW holds helps the person who answers the question, not a command line.
    const bool person_answers = !answers_ || answered_.count(question);
    Say(pc, question == Question::kReuse && person_answers ? DescribeWorkFile() : "");
  }
  if (!answers_ || answered_.count(question)) return;
  if (question == Question::kMessageKey && !answers_->dismiss_messages) return;
  answered_.insert(question);
  switch (question) {
    case Question::kStartKey:
    case Question::kMessageKey:
      Answer(pc, " ");
      break;
    case Question::kReuse:
      Answer(pc, answers_->reuse ? "Y" : "N");
      break;
    case Question::kInputName:
      Answer(pc, answers_->input + "\r");
      break;
    case Question::kOutputName:
      Answer(pc, answers_->output + "\r");
      break;
    case Question::kMethod:
      Answer(pc, answers_->interpolation ? "I" : "C");
      break;
    case Question::kEstimate:
      Answer(pc, "Y");
      break;
  }
}

void Session::InputChosen(Machine& pc, std::string_view input_name, int reuse) {
  if (reuse != 1) return;
  const std::string warning = ReuseWarning(Upper(input_name), HostPath(input_name));
  if (warning.empty()) return;
  Say(pc, warning);
  keep_to_end_ = true;
}

void Session::Refused(Machine& pc, const RefusalNote& note) {
  const std::string line = ExplainRefusal(note, pc.dos.last_host_errno(), pc.dos.file_system());
  // An answer from the command line was checked before the run began; refused now, it was
  // made untrue meanwhile (the GIF gone, a pair saved under the name by another run). Nobody
  // is there to answer again: the run ends as a name refused on the command line does.
  const bool answer_refused = !Ends(note.why) && answers_ != nullptr;
  // A run-time error while a refusal's box is on its way out keeps the first explanation.
  if ((Ends(note.why) || answer_refused) && ending_refusal_.empty()) ending_refusal_ = line;
  Say(pc, line);
  if (answer_refused) throw ProgramEnd{rules::kStatusUsage};
  if (Ends(note.why)) {
    keep_to_end_ = true;
  } else {
    // A missing input is asked for again; the output's refusals are settled at the method.
    clear_at_ = note.why == Refusal::kInputMissing ? Question::kOutputName : Question::kMethod;
  }
}

void Session::WorkFilePlaced(Machine& pc, std::string_view input_name, unsigned width,
                             unsigned height) {
  std::string why_not;
  if (!WriteWorkRecord(Upper(input_name), HostPath(input_name), width, height, &why_not)) {
    Say(pc, "the record of what TEMP.RAW holds could not be written: " + why_not);
  }
}

void Session::PictureSaved(Machine&, std::string_view output_name) {
  saved_.emplace_back(output_name);
}

std::string Session::Summary() const {
  if (saved_.empty()) return {};
  std::string where = answers_ ? answers_->directory : std::string();
  if (!where.empty() && !rules::IsSeparator(where.back())) where += '/';
  std::string line = "wrote ";
  for (size_t i = 0; i < saved_.size(); ++i) {
    const std::string bld = saved_[i] + ".BLD", plt = saved_[i] + ".PLT";
    if (i > 0) line += ", ";
    line += where + bld + " (" + SizeOf(bld) + " bytes) and " + where + plt + " (" + SizeOf(plt) +
            " bytes)";
  }
  if (const auto raw = StampOf(WorkFilePath())) {
    line += "; " + where + "TEMP.RAW kept (" + Grouped(raw->size) + " bytes)";
  }
  return line;
}

std::vector<std::string> BreakAtBlanks(const std::string& line, size_t width, size_t indent) {
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string word = line.substr(at, end - at);
    std::string& current = lines.back();
    const size_t first = lines.size() == 1 ? 0 : indent;
    if (current.size() > first && current.size() + 1 + word.size() > width) {
      lines.push_back(std::string(indent, ' ') + word);
    } else {
      if (current.size() > first) current += ' ';
      current += word;
    }
    at = end + 1;
  }
  return lines;
}

}  // namespace mode13::host
