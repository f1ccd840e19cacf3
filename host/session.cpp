// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/session.h"

#include "host/voice.h"
#include "host/workrecord.h"
#include "machine/machine.h"
#include "machine/pc/keyboard.h"
#include "machine/runtime/errors.h"
#include "rules/text.h"
#include "rules/version.h"

namespace mode13::host {

namespace {

// The refusals after which the program ends, rather than asking again.
bool Ends(Refusal why) {
  return why != Refusal::kInputMissing && why != Refusal::kOutputTooLong &&
         why != Refusal::kOutputNoBase && why != Refusal::kOutputExists;
}

std::string Upper(std::string_view text) {
  return rules::AsciiUpper(std::string(text));
}

std::string SizeOf(Dos* dos, const std::string& dos_name) {
  const auto stamp = dos ? StampOf(*dos, dos_name) : std::nullopt;
  return stamp ? Grouped(stamp->size) : std::string("?");
}

// Whether a run-time error comes from a file call the host refused, so that the host's
// reason belongs to it. Others (5 for a number read past a file's end or a position off the
// screen, 7 for memory, 54 for a GIF that is not a plain file, ...) have nothing to do with
// the last failed call, which may be long past: the dialogue's look for a pair that is not
// there fails by design.
bool FromAHostCall(long code) {
  switch (code) {
    case error_code::kFileNotFound:
    case error_code::kPathNotFound:
    case error_code::kPermissionDenied:
    case error_code::kDiskFull:
    case error_code::kDeviceIoError:
    case error_code::kTooManyFiles:
      return true;
    default:
      return false;
  }
}

// The keys of the screens that show no words of their own, each within one line of 80.
std::string KeysOf(Question question) {
  switch (question) {
    case Question::kCaptureBox:
      return "arrows move the box (Shift: by 16), +/- size it, Return zooms, Esc picks again";
    case Question::kZoomView:
      return "Return saves this view as zoom.BLD and zoom.PLT; any other key goes back";
    default:
      return {};
  }
}

}  // namespace

void Session::Say(Machine& pc, const std::string& line) {
  if (line.empty() && !line_shown_) return;
  line_shown_ = !line.empty();
  pc.frontend().ShowHostLine(answers_ ? NamedFrom(answers_->started_in, line) : line);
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
    Say(pc, question == Question::kReuse && person_answers ? DescribeWorkFile(pc.dos)
                                                           : KeysOf(question));
  }
  // The zoom's keys are always the person's.
  if (question == Question::kCaptureBox || question == Question::kZoomView) return;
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
    case Question::kCaptureBox:
    case Question::kZoomView:
      break;
  }
}

void Session::InputChosen(Machine& pc, std::string_view input_name, int reuse) {
  if (reuse != 1) return;
  const std::string warning = ReuseWarning(pc.dos, Upper(input_name), input_name);
  if (warning.empty()) return;
  Say(pc, warning);
  keep_to_end_ = true;
}

void Session::Refused(Machine& pc, const RefusalNote& note) {
  const bool host_reason = note.why != Refusal::kRuntimeError || FromAHostCall(note.value);
  const std::string line =
      ExplainRefusal(note, host_reason ? pc.dos.last_host_errno() : 0, pc.dos.file_system());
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
  // The GIF is known by the file the run has open, whatever its name leads to by now. The
  // record itself waits for the program's end: written now, it could take the disk space
  // the PC checked for its pair.
  record_.reset();
  HostStatus gif;
  if (!pc.files.IsOpen(1) || pc.dos.StatusOf(pc.files.Handle(1), &gif) != 0) return;
  uint16_t error = 0;
  WorkRecord record;
  record.gif_name = Upper(input_name);
  record.gif = StampFrom(gif, pc.dos.Resolve(input_name, &error));
  record.width = width;
  record.height = height;
  record_ = record;
}

void Session::PictureSaved(Machine& pc, std::string_view output_name) {
  dos_ = &pc.dos;
  saved_.emplace_back(output_name);
}

void Session::ProgramEnding(Machine& pc) {
  dos_ = &pc.dos;
  if (const auto raw = StampOf(pc.dos, kWorkFileName)) kept_raw_ = raw->size;
  if (!record_) return;
  WorkRecord record = *record_;
  record_.reset();
  HostStatus held;
  if (pc.dos.HeldStatus(kWorkFileName, &held) != 0) return;
  // The TEMP.RAW in the directory must still be the one this run decoded.
  const auto now = StampOf(pc.dos, kWorkFileName);
  if (!now || now->device != held.device || now->inode != held.inode) {
    Say(pc, "TEMP.RAW was replaced by another program meanwhile: no record of it was written");
    return;
  }
  record.raw = StampFrom(held, now->path);
  std::string why_not;
  if (!WriteWorkRecord(pc.dos, record, &why_not)) {
    Say(pc, "the record of what TEMP.RAW holds was not written (" + why_not +
                "): the picture is saved, and a later run will not know which GIF TEMP.RAW "
                "was made from");
  }
}

std::string Session::Summary() const {
  if (saved_.empty()) return {};
  std::string where = answers_ ? answers_->directory : std::string();
  if (!where.empty() && !rules::IsSeparator(where.back())) where += '/';
  std::string line = "wrote ";
  for (size_t i = 0; i < saved_.size(); ++i) {
    const std::string bld = saved_[i] + ".BLD", plt = saved_[i] + ".PLT";
    if (i > 0) line += ", ";
    line += where + bld + " (" + SizeOf(dos_, bld) + " bytes) and " + where + plt + " (" +
            SizeOf(dos_, plt) + " bytes)";
  }
  if (kept_raw_) line += "; " + where + "TEMP.RAW kept (" + Grouped(*kept_raw_) + " bytes)";
  return line;
}

std::string NamedFrom(const std::string& started_in, std::string line) {
  if (started_in.size() <= 1) return line;
  for (size_t at = 0; (at = line.find(started_in, at)) != std::string::npos; at += 2) {
    line.replace(at, started_in.size(), "./");
  }
  return line;
}

}  // namespace mode13::host
