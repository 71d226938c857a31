// The CIF reader, gemmi's parser included, on arbitrary bytes: whatever gemmi makes of them
// (a document, or an exception it throws) comes back as data sets and errors, never a crash or
// an exception; an unparsable file is one error; each error is a line of text inside the file;
// each data set's lines are within the reader's rules and complete (with the options the first
// byte picks) to a data set that refines or is refused with a reason.
#include <cstdint>
#include <string_view>

#include "harness.h"
#include "line_list_check.h"
#include "readers/cif_document.h"
#include "readers/cif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  readers::ReadResult r;
  readers::CifDocument doc;
  try {
    // The reader leaves out a byte-order mark before gemmi parses.
    doc =
        readers::parsecif(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes, "fuzz.cif");
    r = readers::readcif(bytes, "fuzz.cif");
  } catch (...) {
    fuzzing::finding("the CIF reader threw");
  }
  if (!doc.error.empty() &&
      (r.errors.size() != 1 || !r.sets.empty() || r.errors[0].what.rfind("not CIF: ", 0) != 0))
    fuzzing::finding("a file gemmi cannot parse is not one error", doc.error);
  if (doc.error.empty() && r.sets.size() + r.errors.size() == 0)
    fuzzing::finding("a CIF gave nothing at all");
  if (r.sets.size() > doc.blocks.size()) fuzzing::finding("more data sets than blocks");
  fuzzing::checkread(r, bytes, "fuzz.cif", data[0]);
  return 0;
}
