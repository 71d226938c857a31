// Each step is the command line's own call: its reading of --terms and --known, its reading of
// an input, the results layer's one step from a data set to its outcome and the writers, so that a
// data set refines to the same bits from Python as from the command line and is written in the same
// bytes.
#include "python/bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>

#include "readers/choices.h"
#include "results/quoting.h"
#include "results/warnings.h"
#include "writers/cif.h"
#include "writers/console.h"
#include "writers/json.h"
#include "writers/utf8.h"

namespace python {
namespace {

// The reader says what went wrong in words; Python wants the number of the system's error.
int errornumber(const std::string& path, const std::string& error) {
  if (error == "a folder, not a data set") return EISDIR;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  ::close(fd);
  return EIO;
}

}  // namespace

std::optional<std::string> parseoptions(const std::string& terms, const std::string& known,
                                        Options& out) {
  return readers::parsechoices(terms, known, out);
}

FileRead readfile(const std::string& path, const readers::ReadingOptions& given) {
  FileRead out;
  for (Lines& in : readers::readinput(path, given)) {
    if (in.data) {
      out.sets.push_back(std::move(in));
      continue;
    }
    out.sets.clear();
    out.fault = in.complaint;
    // The bytes could not be had: the system's fault, unless a line or the file outgrew the limits.
    if (in.error.rfind("cannot be opened", 0) == 0 || in.error.rfind("cannot be read", 0) == 0 ||
        in.error == "a folder, not a data set") {
      out.os_error = true;
      out.error_number = errornumber(path, in.error);
    }
    return out;
  }
  return out;
}

void refine(const Lines& lines, const Options& options, Refined& out) {
  out.complaint.clear();
  out.outcome = results::refineinput(lines, options, out.complaint);
  // A data set built in Python has no file to name.
  if (out.outcome.error && lines.name.empty()) out.complaint = *out.outcome.error;
}

std::string jsontext(const Outcome& outcome) {
  std::ostringstream s;
  writers::JsonList list;
  writers::beginjson(s);
  writers::writejson(s, list, outcome);
  writers::endjson(s, list);
  return s.str();
}

std::string ciftext(const Outcome& outcome) {
  std::ostringstream s;
  writers::CifDocument document;
  writers::begincif(s);
  writers::writecif(s, document, outcome);
  return s.str();
}

std::string consoletext(const Outcome& outcome) { return writers::consoleblock(outcome); }

std::string cellquote(const Outcome& outcome, int index) {
  return results::cellquote(outcome, index);
}

const char* modename(const Outcome& outcome) {
  switch (outcome.mode) {
    case results::OutcomeMode::automatic:
      return "automatic";
    case results::OutcomeMode::user_defined:
      return "user-defined";
    case results::OutcomeMode::known:
      return "known";
    case results::OutcomeMode::averaged:
      return "averaged";
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> warnings(const Outcome& outcome) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const results::Warning& w : outcome.warnings)
    out.emplace_back(results::kindname(w.kind), w.message);
  return out;
}

std::string astext(const std::string& bytes) { return writers::asutf8(bytes); }

std::string systemname(int code) {
  const std::optional<cellrefine::CrystalSystem> system = cellrefine::crystalsystem(code);
  if (!system) return "";
  std::string name = cellrefine::facts(*system).name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace python
