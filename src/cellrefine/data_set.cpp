// Counts that follow from a data set's crystal system and the error-term selection.
#include "cellrefine/data_set.h"

namespace cellrefine {

int cellterms(CrystalSystem system) {
  switch (system) {
    case 1: return 6;  // triclinic: A to F
    case 2: return 4;  // monoclinic: A, B, C, E
    case 3: return 3;  // orthorhombic: A, B, C
    case 4: return 2;  // hexagonal: A and C
    case 5: return 2;  // rhombohedral: A and D
    case 6: return 2;  // tetragonal: A and C
    case 7: return 1;  // cubic: A
    default: return 0;
  }
}

int errorterms(const ErrorTermSelection& selection) {
  return int{selection.zero_shift} + int{selection.displacement} + int{selection.transparency} +
         int{selection.flat_specimen};
}

}  // namespace cellrefine
