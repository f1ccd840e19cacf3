// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/batch.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "machine/runtime/errors.h"

namespace mode13 {

namespace {

// No key can ever arrive here, so both key calls throw InputEnded; returning without a key could
// leave a caller asking again for good.
class BatchFrontend : public Frontend {
 public:
  explicit BatchFrontend(std::function<void(std::string_view)> host_line)
      : host_line_(std::move(host_line)) {}

  DisplayKind Display() const override { return DisplayKind{false, false}; }
  void WaitForKey(Machine&, KeyWait) override { throw InputEnded{}; }
  void PollKeys(Machine&) override { throw InputEnded{}; }
  void Present(const Machine&) override {}
  void Bell() override {}
  void Tone(unsigned, double) override {}
  void Finish(const Machine&) override {}

  void ShowHostLine(std::string_view line) override {
    if (line.empty()) return;
    // An empty std::function, as the nullptr default makes, tests false; calling it would throw.
    if (host_line_) {
      host_line_(line);
    } else {
      WriteHostLine(line);
    }
  }

 private:
  std::function<void(std::string_view)> host_line_;
};

}  // namespace

void WriteHostLine(std::string_view line) {
  // The line is put together first, so that prefix, text and line end can leave in a single write.
  std::string text = "mode13: ";
  text.append(line);
  text += '\n';
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from done. An interrupted call
    // is repeated; any other failure drops the rest silently.
    const ssize_t wrote = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::unique_ptr<Frontend> OpenBatchFrontend(std::function<void(std::string_view)> host_line) {
  return std::make_unique<BatchFrontend>(std::move(host_line));
}

}  // namespace mode13
