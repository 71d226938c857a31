// The page's fields read by the command line's readers, the reading by format; the refinement
// and the writing are the binding's.
#include "web/engine.h"

#include <optional>

#include "readers/choices.h"
#include "readers/inputs.h"
#include "readers/wavelengths.h"
#include "results/quoting.h"
#include "web/binding.h"

namespace web {
namespace {

// "4,0,0 2,2,2" or "4,0,0; 2,2,2": one text for each --exclude.
std::vector<std::string> triples(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // The appended blank closes the last word, which would otherwise be lost when the text ends
  // without a separator. For "4,0,0; 2,2,2" the semicolon pushes "4,0,0", the blank after it finds
  // an empty word and pushes nothing, and the appended blank pushes "2,2,2".
  for (const char c : text + ' ') {
    if (c == ' ' || c == ';' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

}  // namespace

// The choices are read before any file, so a mistake in a field returns status 2 with its message
// and no sets or documents. After that, a data set that fails sets status 1 and the others still
// go on.
Response refine(const Request& request) {
  Response response;
  readers::ChoiceTexts texts;
  texts.terms = request.terms;
  texts.known = request.known;
  texts.sigma = request.sigma;
  texts.sigma_floor = request.sigma_floor;
  texts.reject_outliers = request.reject_outliers;
  texts.level = request.level;
  texts.excluded = triples(request.exclude);
  readers::GivenTexts given{request.format, request.wavelength, request.system, request.cell,
                            request.radius};
  results::StepOptions options;
  readers::ReadingOptions reading;
  std::optional<std::string> usage = readers::parsechoices(texts, options);
  // Runs only when the choices had no mistake, so one usage message is reported, the first one
  // found.
  if (!usage) usage = readers::parsegiven(given, reading.format, reading.given);
  if (usage) {
    response.status = 2;
    response.usage = "torvanew: " + *usage + "\n";
    return response;
  }
  response.excluded = options.excluded;

  // Read and refined as the command line reads and refines each file: the same reading, the
  // same step from a data set to its outcome.
  std::vector<results::InputSet> pending;
  // One file can give several data sets; they keep the order of the files.
  for (const InputFile& f : request.files) {
    for (results::InputSet& in : readers::readinputbytes(f.name, f.bytes, reading))
      pending.push_back(std::move(in));
  }

  // Constructing the run opens the report file on a unit shared by the whole process, and its
  // destructor closes and removes it, so two runs must not overlap.
  Run run(options);
  for (results::InputSet& p : pending) {
    SetResult set;
    set.name = p.name;
    set.notes = p.notes;
    for (const std::string& w : p.warnings) set.notes.push_back("warning: " + w);
    if (!p.data) {
      // A set without data still goes into the documents, with its error.
      run.unreadable(p.name, p.title, p.error);
      set.complaint = p.complaint;
      response.status = 1;
      response.sets.push_back(std::move(set));
      continue;
    }
    const Run::Shown shown = run.refine(p);
    set.complaint = shown.complaint;
    set.block = shown.block;
    set.plot = shown.plot;
    for (const Run::Line& l : shown.lines) {
      // Filled by position: the order must match the members of SetResult::Line, where neighbours
      // of the same type would swap silently.
      set.lines.push_back(
          {l.fields, l.leverage, l.rstudent, l.outlier, l.high_leverage, l.excluded, l.rejected});
    }
    if (!shown.complaint.empty()) response.status = 1;
    response.sets.push_back(std::move(set));
  }
  response.json = run.json();
  response.cif = run.cif();
  // Closes the report's unit before reading the file back, so it has to follow the last data set.
  response.report = run.report();
  response.table = run.table();
  response.series_plot = run.seriesplot();
  return response;
}

Defaults defaults() {
  Defaults d;
  // Default-constructed options supply the values, so the page shows the same defaults that
  // refine() starts from.
  const results::StepOptions plain;
  d.sigma_floor = results::shortnumber(plain.sigma_floor, 6);
  d.level = results::shortnumber(plain.level, 6);
  const auto [list, count] = readers::namedwavelengths();
  for (int i = 0; i < count; ++i) d.anodes.emplace_back(list[i].name);
  return d;
}

}  // namespace web
