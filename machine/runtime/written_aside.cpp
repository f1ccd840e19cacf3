// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/runtime/written_aside.h"

#include "machine/dos/dos.h"
#include "machine/runtime/errors.h"
#include "machine/runtime/files.h"

namespace mode13 {

// Ties a group of files written aside to the runtime's errors. Constructing the scope registers
// the names, the caller then writes and closes the files, and Place puts them under their names or
// throws.
int PlacingError(const Placed& placed) {
  switch (placed.outcome) {
    case Placed::Outcome::kPlaced:
      return 0;
    case Placed::Outcome::kWriteLost:
      return error_code::kDiskFull;
    case Placed::Outcome::kNameTaken:
      return error_code::kFileAlreadyExists;
    case Placed::Outcome::kHostFailure:
      // With DOS code 0 the errno alone decides.
      return NumberedFiles::ErrorFor(placed.host_errno, 0);
  }
  return error_code::kInternalError;
}

WrittenAside::WrittenAside(Dos& dos, AsideFiles& aside, Placing how,
                           std::initializer_list<std::string_view> dos_names)
    : dos_(dos), aside_(aside) {
  // The AsideFiles object is shared, so leftovers from earlier use are dropped before new names
  // are registered.
  aside_.Discard();
  for (std::string_view name : dos_names) aside_.Expect(dos_, name, how);
}

void WrittenAside::Place() {
  if (int error = PlacingError(aside_.Place(dos_)); error != 0) throw RuntimeError(error);
}

}  // namespace mode13
