// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzing the command-line parser: the input is the arguments, separated by NUL bytes. The
// parser must accept or refuse every list without failing, and a refusal always says why,
// in memory in proportion to the list: a few copies of each argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/peak.h"
#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mode13;
  const fuzz::HeapBound bound(fuzz::kSmallAllocations + 32 * size, "the command-line target");
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  if (args.size() > 64) return -1;
  host::Options options;
  std::string error;
  bool try_help = false;
  const bool accepted = host::ParseOptions(args, &options, &error, &try_help);
  if (!accepted && error.empty()) {
    std::fprintf(stderr, "a refusal without a message\n");
    std::abort();
  }
  return 0;
}
