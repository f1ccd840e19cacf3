// SPDX-License-Identifier: GPL-3.0-or-later
// Files the program writes whole or not at all, as the runtime sees them: a scope in which
// the given DOS names are written aside, whose placing raises a run-time error when it fails.
#pragma once

#include <initializer_list>
#include <string_view>

#include "machine/hostfiles/aside.h"

namespace mode13 {

class Dos;

// The run-time error for a placing that failed: 61 a file lost a write, 58 a name not to
// be replaced was taken meanwhile, or the host's failure as the numbered files map it. 0
// when every file was placed.
int PlacingError(const Placed& placed);

// Whatever is not placed when the scope ends (an error, the program's end, an interrupt)
// is removed.
class WrittenAside {
 public:
  WrittenAside(Dos& dos, AsideFiles& aside, Placing how,
               std::initializer_list<std::string_view> dos_names);
  ~WrittenAside() { aside_.Discard(); }
  WrittenAside(const WrittenAside&) = delete;
  WrittenAside& operator=(const WrittenAside&) = delete;
  // Places the files; a failure is raised as the run-time error PlacingError gives.
  void Place();
  // Removes them now.
  void Discard() { aside_.Discard(); }

 private:
  Dos& dos_;
  AsideFiles& aside_;
};

}  // namespace mode13
