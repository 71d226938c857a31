// The table reader on arbitrary bytes: one data set or one error, each error a line of text
// inside the file, each data set's lines within the reader's rules, and each data set completed
// (with the options the first byte picks) to one that refines or is refused with a reason.
#include <cstdint>
#include <string_view>

#include "harness.h"
#include "line_list_check.h"
#include "readers/table_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  readers::ReadResult r;
  try {
    r = readers::readtable(bytes, "fuzz.csv");
  } catch (...) {
    fuzzing::finding("the table reader threw");
  }
  if (r.sets.size() + r.errors.size() != 1)
    fuzzing::finding("a table gave other than one data set or one error");
  fuzzing::checkread(r, bytes, "fuzz.csv", data[0]);
  return 0;
}
