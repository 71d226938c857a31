// The checks shared by the table and CIF reader targets. The refinement is the one every front
// end calls (results::refinedataset), so that what a reader accepts is judged as a run would
// judge it.
#include "line_list_check.h"

#include <cmath>
#include <string>
#include <variant>

#include "harness.h"
#include "results/refinement.h"

namespace fuzzing {
namespace {

// Starts at 1 for a last line without an end. "a\r\nb" gives 3 for its two lines, so the bound is
// loose for CR LF files.
int linecount(std::string_view bytes) {
  int n = 1;
  for (char c : bytes) n += c == '\n' || c == '\r';  // CR, LF and CR LF alike: an upper bound
  return n;
}

bool finite(double x) { return std::isfinite(x); }

bool finitecell(const cellrefine::UnitCell& c) {
  return finite(c.a) && finite(c.b) && finite(c.c) && finite(c.alpha) && finite(c.beta) &&
         finite(c.gamma);
}

// Checks one data set as the reader left it, before completion. The name must be the file's own or
// begin with it and a colon, as "f:x" does for the file "f".
void checklist(const readers::LineList& list, std::string_view name, int lines) {
  if (list.name != name && list.name.rfind(std::string(name) + ":", 0) != 0)
    finding("a data set of another name", list.name);
  if (list.lines.empty()) finding("a data set without lines", list.name);
  if (list.wavelength && !finite(*list.wavelength)) finding("a wavelength that is no number");
  if (list.radius && !finite(*list.radius)) finding("a radius that is no number");
  if (list.cell && !finitecell(*list.cell)) finding("a cell that is no number");
  for (const readers::IndexedLine& l : list.lines) {
    if (l.source_line < 1 || l.source_line > lines)
      finding("a line outside the file", std::to_string(l.source_line));
    if (!finite(l.position)) finding("a position that is no number");
    // The ranges are written as a negated condition because a NaN fails each comparison and so is
    // reported too.
    if (list.positions == readers::Position::two_theta && !(l.position > 0 && l.position < 180))
      finding("a two-theta outside 0 to 180", std::to_string(l.position));
    if (list.positions == readers::Position::d && !(l.position > 0)) finding("a d of 0 or less");
    if (l.sigma && !(finite(*l.sigma) && *l.sigma >= 0))
      finding("a sigma that is negative or no number");
  }
}

}  // namespace

// An outcome with an error is judged by its text alone, since its other fields need not hold
// results; without one, the counts, cell values and warnings are checked.
void checkoutcome(const results::DataSetOutcome& o, const cellrefine::DataSet& data) {
  if (o.error) {
    const std::string& e = *o.error;
    // The prefixes are 18 and 19 characters long, so a longer text is one where a reason follows
    // the prefix.
    const bool reason = (e.rfind("data set refused: ", 0) == 0 && e.size() > 18) ||
                        (e.rfind("refinement failed: ", 0) == 0 && e.size() > 19);
    if (!reason || !printable(e)) finding("a data set ended without a reason", e);
    return;
  }
  if (o.lines != data.count()) finding("the outcome has another count of lines");
  for (const results::CellValue& v : o.cell) {
    if (!finite(v.value) || !(v.value > 0))
      finding("a refined cell value that is no positive number");
    // The esd of an undetermined value is left unchecked, though the value itself still has to be
    // finite and positive.
    if (!v.undetermined && !(finite(v.esd) && v.esd >= 0))
      finding("an esd that is negative or no number");
  }
  for (const results::Warning& w : o.warnings)
    if (w.message.empty() || !printable(w.message)) finding("a warning without a message");
}

bool printable(std::string_view message) {
  for (char c : message) {
    // Taken as unsigned, so that the bytes of UTF-8 sequences from 0x80 up do not count as
    // negative and pass.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Bits 0 to 3 switch the options on, bits 5 to 7 give the system code and bits 4 to 7 the terms,
// so the last two are not independent. For 0x53 the wavelength and the system are on, the code is
// 1 + 2 = 3 and the terms are 5 % 3 = 2.
ListOptions listoptions(std::uint8_t s) {
  ListOptions o;
  if (s & 1) o.completion.wavelength = 1.54056;
  if (s & 2) o.completion.system_code = 1 + (s >> 5);  // 1 to 8: 8 is no system
  if (s & 4) o.completion.radius = 240;
  if (s & 8) o.completion.cell = cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 90};
  o.terms = (s >> 4) % 3;
  return o;
}

void checkread(const readers::ReadResult& result, std::string_view bytes, std::string_view name,
               std::uint8_t selector) {
  const int lines = linecount(bytes);
  for (const readers::ListError& e : result.errors) {
    if (e.name != name) finding("an error of another name", e.name);
    if (e.line < 0 || e.line > lines) finding("an error outside the file", std::to_string(e.line));
    if (e.what.empty() || !printable(e.what))
      finding("an error that is no one line of text", e.what);
  }
  const ListOptions options = listoptions(selector);
  for (const readers::LineList& list : result.sets) {
    checklist(list, name, lines);
    const std::variant<readers::Completed, readers::CompletionError> c =
        readers::complete(list, options.completion);
    // A completion error is a valid end for a set: its message and line are checked and the next
    // set follows.
    if (const auto* e = std::get_if<readers::CompletionError>(&c)) {
      if (e->what.empty() || !printable(e->what))
        finding("a completion error that is no one line of text", e->what);
      if (e->line < 0 || e->line > lines) finding("a completion error outside the file");
      continue;
    }
    const readers::Completed& done = std::get<readers::Completed>(c);
    const cellrefine::DataSet& data = done.data;
    // Completion has to keep the lines one for one, by the reflection count as well as by its own
    // count.
    if (data.count() != static_cast<int>(list.lines.size()) || done.lines != data.count())
      finding("completion lost lines");
    if (!(finite(data.wavelength) && data.wavelength > 0))
      finding("a completed wavelength of 0 or less");
    // The system code 8 that a selector can ask for must not survive into a completed set.
    if (!cellrefine::crystalsystem(data.system_code)) finding("a completed data set of no system");
    if (!finitecell(data.trial_cell)) finding("a completed trial cell that is no number");
    if (data.title.size() != static_cast<std::size_t>(cellrefine::title_length))
      finding("a title of another length");
    for (const cellrefine::Reflection& r : data.reflections)
      if (!(r.two_theta_obs > 0 && r.two_theta_obs < 180))
        finding("a completed two-theta outside 0 to 180");

    results::RefineOptions refine;
    // The modulo in listoptions leaves 0, 1 or 2, so the last arm stands for 2.
    refine.terms = options.terms == 0   ? results::Terms::listed
                   : options.terms == 1 ? results::Terms::automatic
                                        : results::Terms::average;
    refine.radius_known = done.radius_known;
    // The outcome is compared with the same data that was refined, so that its line count can be
    // checked.
    checkoutcome(results::refinedataset(list.name, data, refine), data);
  }
}

}  // namespace fuzzing
