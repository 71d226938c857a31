// --files-from on arbitrary bytes: the list read from a file or from standard input gives either
// one complaint (a line of text naming the list, and its line where there is one) or exactly the
// names its lines hold, in order; each name is then read and refined as the command line does,
// in a folder of a data set file, a table, a CIF, an empty file and a folder, and each ends
// refined or with a complaint that is one line of text naming that data set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "line_list_check.h"
#include "readers/inputs.h"
#include "results/input_step.h"

namespace {

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fuzzing::finding(what, detail);
}

void writefile(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) fuzzing::finding("cannot write a file of the folder", name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The names a list holds, read apart from the reader: its lines at each LF, one CR before the LF
// taken off, blank lines left out.
std::vector<std::string> expectednames(std::string_view bytes) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string name(bytes.substr(start, end - start));
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

int linecount(std::string_view bytes) {
  int n = 1;
  for (char c : bytes) n += c == '\n';
  return n;
}

// "NAME:" then, where the complaint names a line, "LINE:" with LINE inside the list.
void checkcomplaint(const std::string& c, const std::string& shown, int lines, const char* what) {
  check(!c.empty() && fuzzing::printable(c), what, c);
  check(c.rfind(shown + ":", 0) == 0, "a complaint that does not name its file", c);
  const std::string rest = c.substr(shown.size() + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits > 0 && digits < rest.size() && rest[digits] == ':') {
    const long line = std::strtol(rest.substr(0, digits).c_str(), nullptr, 10);
    check(line >= 1 && line <= lines, "a complaint at a line outside the file", c);
  }
}

const char* const tva =
    "NaCl (halite)\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n"
    "  1   1   1   27.34730 0.00030\n  2   0   0   31.68680 0.00010\n"
    "  2   2   0   45.43070 0.00030\n  3   1   1    53.8489 0.0023\n"
    "  2   2   2    56.4533 0.0001\n  4   0   0    66.2126 0.0003\n"
    "  4   2   0    75.2680 0.0010\n  4   2   2    83.9582 0.0004\n"
    "  0   0   0          0\n";
const char* const table =
    "# NaCl\nh,k,l,2theta\n1,1,1,27.3473\n2,0,0,31.6868\n2,2,0,45.4307\n3,1,1,53.8489\n"
    "2,2,2,56.4533\n4,0,0,66.2126\n";
const char* const cif =
    "data_one\n_diffrn_radiation_wavelength 1.54056\n_symmetry_cell_setting cubic\n"
    "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_[local]_refln_two_theta_obs\n"
    "1 1 1 27.3473\n2 0 0 31.6868\n2 2 0 45.4307\n3 1 1 53.8489\n"
    "data_two\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n1 1 1 x\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-files-from-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) fuzzing::finding("mkdtemp failed");
  if (::chdir(templ.c_str()) != 0) fuzzing::finding("chdir failed");
  writefile("TORVA.TVA", tva);
  writefile("halite.csv", table);
  writefile("two.cif", cif);
  writefile("empty", "");
  ::mkdir("dir", 0755);
  writefile("dir/TORVA.TVA", tva);
  return 0;
}

// First byte: bit 0 the list on standard input ("-"), else in the file "list"; bits 1 to 7 the
// command line's values for what a table lacks and the terms, as the reader targets take them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool from_stdin = (data[0] & 1) != 0;
  const std::string list = from_stdin ? "-" : "list";
  const std::string shown = readers::shownname(list);
  int saved_stdin = -1;
  int in = -1;
  if (from_stdin) {
    // No list of an earlier input may stand in the folder: each input is a run of its own.
    ::unlink("list");
    in = fuzzing::memoryfile(bytes);
    saved_stdin = ::dup(0);
    ::dup2(in, 0);
  } else {
    writefile("list", bytes);
  }
  readers::NameList names;
  fuzzing::Ending e = fuzzing::guarded([&] { names = readers::readnames(list); }, false);
  if (from_stdin) {
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(in);
  }
  check(e.kind == fuzzing::Ending::Kind::returned && e.stderr_text.empty(),
        "reading the list ended the run or wrote to standard error", e.stderr_text);
  const int lines = linecount(bytes);
  if (names.complaint) {
    check(names.names.empty(), "a complaint beside names");
    checkcomplaint(*names.complaint, shown, lines,
                   "a complaint of the list that is no line of text");
    return 0;
  }
  const std::vector<std::string> want = expectednames(bytes);
  check(names.names == want, "the names are not the list's lines");

  const fuzzing::ListOptions choice = fuzzing::listoptions(static_cast<std::uint8_t>(data[0] >> 1));
  readers::ReadingOptions reading;
  reading.given = choice.completion;
  results::StepOptions step;
  step.terms = choice.terms == 0   ? results::Terms::listed
               : choice.terms == 1 ? results::Terms::automatic
                                   : results::Terms::average;
  // The command line refuses "-" in a list before it reads any data set; a few names suffice to
  // reach every reader from the folder's files.
  std::size_t read = 0;
  for (const std::string& name : names.names) {
    if (name == "-" || ++read > 8) continue;
    std::vector<results::InputSet> sets;
    e = fuzzing::guarded([&] { sets = readers::readinput(name, reading); }, false);
    check(e.kind == fuzzing::Ending::Kind::returned && e.stderr_text.empty(),
          "reading a data set ended the run or wrote to standard error", e.stderr_text);
    check(!sets.empty(), "a name gave nothing at all", name);
    const std::string set_shown = readers::shownname(name);
    for (const results::InputSet& set : sets) {
      check(set.name == name || set.name.rfind(name + ":", 0) == 0, "a data set of another name",
            set.name);
      std::string complaint;
      const results::DataSetOutcome outcome = results::refineinput(set, step, complaint);
      if (outcome.error) {
        // A line of a file the name reaches: the count of that file's lines is not had here.
        checkcomplaint(complaint, set_shown, 1 << 30,
                       "a data set's complaint that is no line of text");
        check(!outcome.error->empty() && fuzzing::printable(*outcome.error),
              "an outcome's error that is no line of text", *outcome.error);
      } else {
        check(set.data.has_value(), "an outcome refined from no data");
        fuzzing::checkoutcome(outcome, *set.data);
      }
    }
  }
  return 0;
}
