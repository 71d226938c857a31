// The page's binding to the command line's library: its reader of data set files, its choices,
// its outcome of a data set and its writers. A stand-in until the results layer lands: the
// refinement of one data set below follows the command line's own steps for a file.
#include "web/binding.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cellrefine/averaging.h"
#include "cellrefine/corrections.h"
#include "cellrefine/refine.h"
#include "cli/arguments.h"
#include "cli/averaged_output.h"
#include "cli/cif_output.h"
#include "cli/console_block.h"
#include "cli/data_set_reader.h"
#include "cli/diagnosis.h"
#include "cli/json_output.h"
#include "cli/plot.h"
#include "cli/refinement.h"
#include "run/driver.h"
#include "run/report.h"
#include "textio/charconv.h"
#include "textio/fields.h"
#include "textio/files.h"
#include "textio/units.h"
#include "writers/series_plot.h"
#include "writers/series_table.h"

namespace web {
namespace {

// The classic report goes to textio's unit 7, a file; one per process, so that runs side by side
// (the native tests) keep apart. The page's is in the module's memory.
std::string reportpath() {
  return (std::filesystem::temp_directory_path() / ("torvanew-page-" + std::to_string(::getpid()) + ".out"))
      .string();
}

std::string trimmed(const std::string& title) {
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : title.substr(0, last + 1);
}

cli::Options optionsof(const Choices& c, std::optional<cli::UsageError>& error) {
  std::vector<std::string> args;
  if (!c.terms.empty()) args.insert(args.end(), {"--terms", c.terms});
  if (!c.known.empty()) args.insert(args.end(), {"--known", c.known});
  args.push_back("page");
  cli::Parsed parsed = cli::parsearguments(args);
  error = parsed.error;
  return parsed.options;
}

cli::DataSetOutcome failed(const std::string& name, const std::string& title, std::string error) {
  cli::DataSetOutcome o;
  o.file = name;
  o.title = title;
  o.error = std::move(error);
  return o;
}

const char* failure(cellrefine::RefineStatus status) {
  return status == cellrefine::RefineStatus::no_cell
             ? "refinement failed: the refined coefficients describe no cell"
             : "refinement failed: a value that is no finite number";
}

// The command line's steps for one file after reading it, with the report to unit 7.
cli::DataSetOutcome refineoutcome(const std::string& name, cellrefine::DataSet data,
                                  const cli::Options& options) {
  const std::string title = trimmed(data.title);
  cellrefine::CorrectionSettings corrections;
  if (options.known) corrections = *options.known;
  cellrefine::ErrorTermSelection requested = options.selection;
  const bool average = options.terms == cli::TermsChoice::average;
  requested.mode = options.terms == cli::TermsChoice::user_defined
                       ? cellrefine::RefinementMode::user_defined
                       : cellrefine::RefinementMode::automatic;
  cellrefine::observedthetas(data, corrections);
  run::rephead(data);
  if (const cellrefine::Refusal why = cellrefine::checkdataset(data, requested)) {
    const std::string text = run::refusaltext(data, why);
    run::reprefused(text, false);
    return failed(name, title, "data set refused: " + text);
  }
  if (corrections.applied) run::repcorr(corrections, data);
  cellrefine::RefineMemory memory{};
  const auto work = std::make_unique<cellrefine::RefineWork>();
  const auto result = std::make_unique<cellrefine::RefinementResult>();
  const cellrefine::Selection chosen = cellrefine::chooseterms(data, requested, memory, *work);
  if (chosen.unstable) run::repunstable();
  if (chosen.status == cellrefine::RefineStatus::ok) {
    cellrefine::finalfit(data, corrections, chosen, *work, *result);
  }
  const cellrefine::RefineStatus status =
      chosen.status == cellrefine::RefineStatus::ok ? result->status : chosen.status;
  if (status != cellrefine::RefineStatus::ok) {
    run::repfailed(false);
    if (!average) return failed(name, title, failure(status));
  } else {
    run::repfit(*result);
    run::represults(data, corrections, *result);
  }
  if (average) {
    const auto averaged = std::make_unique<cellrefine::AveragedRefinement>();
    cellrefine::averagerefine(data, corrections, *work, *averaged);
    const cellrefine::RefineStatus alone = averaged->results[0].status;
    if (alone != cellrefine::RefineStatus::ok) return failed(name, title, failure(alone));
    if (!averaged->average.ok) {
      const int n = averaged->fits[0].params;
      return failed(name, title,
                    "data set refused: " + std::to_string(data.count()) + " reflections for " +
                        std::to_string(n) + (n == 1 ? " parameter" : " parameters") +
                        ": averaging needs 3 degrees of freedom for the cell alone "
                        "(--terms none refines it)");
    }
    const auto top = static_cast<std::size_t>(averaged->average.top);
    cli::DataSetOutcome o =
        cli::outcomefrom(name, data, corrections, averaged->chosen[top], averaged->results[top]);
    cli::applyaverage(*averaged, o);
    cli::adddiagnostics(data, corrections, *work, averaged->results[top], o);
    return o;
  }
  cli::DataSetOutcome o = cli::outcomefrom(name, data, corrections, chosen, *result);
  cli::adddiagnostics(data, corrections, *work, *result, o);
  return o;
}

const char* modeword(cli::OutcomeMode m) {
  switch (m) {
    case cli::OutcomeMode::automatic: return "automatic";
    case cli::OutcomeMode::user_defined: return "user_defined";
    case cli::OutcomeMode::known: return "known";
    case cli::OutcomeMode::averaged: return "averaged";
  }
  return "";
}

writers::TableRow tablerow(const cli::DataSetOutcome& o) {
  writers::TableRow row;
  row.file = o.file;
  row.title = o.title;
  row.error = o.error;
  if (o.error) return row;
  row.mode = modeword(o.mode);
  const cli::TermValue* terms[4] = {&o.zero_shift, &o.displacement, &o.transparency, &o.flat_specimen};
  const char* names[4] = {"zero_shift", "displacement", "transparency", "flat_specimen"};
  for (int i = 0; i < 4; ++i) {
    if (terms[i]->refined) row.terms.push_back(names[i]);
    row.error_terms[static_cast<std::size_t>(i)] = {terms[i]->refined, terms[i]->known, terms[i]->value,
                                                    terms[i]->esd};
  }
  row.lines = o.lines;
  row.freedom = o.freedom;
  for (std::size_t i = 0; i < 7; ++i) {
    const cli::CellValue& c = o.cell[i];
    row.cell[i] = {c.value, c.esd, c.held, c.equal_to};
  }
  row.rms_two_theta = o.rms_two_theta;
  for (const cli::Warning& w : o.warnings) row.warnings.push_back(w.kind);
  return row;
}

std::string trimmedfield(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

std::string decimals(double v, int d) {
  char buf[64];
  const auto r = textio::tochars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
  return std::string(buf, r.ptr);
}

// The report's fields: (1X,3I3,3F9.4,F8.4,3F11.6).
std::vector<Run::Line> linesof(const cli::DataSetOutcome& o) {
  std::vector<Run::Line> out;
  for (const cli::LineValue& v : o.reflections) {
    Run::Line l;
    for (int i : {v.h, v.k, v.l}) l.fields.push_back(trimmedfield(textio::intfield(i, 3)));
    for (double x : {v.two_theta_obs, v.two_theta_corrected, v.two_theta_calc}) {
      l.fields.push_back(trimmedfield(textio::realfield(x, 9, 4)));
    }
    l.fields.push_back(trimmedfield(textio::realfield(v.two_theta_calc - v.two_theta_corrected, 8, 4)));
    for (double x : {v.d_obs, v.d_calc, v.d_calc - v.d_obs}) {
      l.fields.push_back(trimmedfield(textio::realfield(x, 11, 6)));
    }
    if (v.diagnostics) {
      l.leverage = decimals(v.diagnostics->leverage, 3);
      if (v.diagnostics->rstudent) l.rstudent = decimals(*v.diagnostics->rstudent, 2);
      l.outlier = v.diagnostics->outlier;
      l.high_leverage = v.diagnostics->high_leverage;
    }
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

FileRead readdatasetfile(std::string_view bytes) {
  const std::unique_ptr<cli::ReadDataSet> read = cli::readdataset(bytes);
  FileRead r;
  if (read->error) {
    if (read->error->line > 1) r.title = trimmed(read->data.title);
    r.line = read->error->line;
    r.what = read->error->what;
    return r;
  }
  r.data = std::move(read->data);
  return r;
}

struct Run::State {
  cli::Options options;
  std::vector<cli::DataSetOutcome> outcomes;
};

std::optional<std::string> Run::usage(const Choices& choices) {
  std::optional<cli::UsageError> error;
  optionsof(choices, error);
  if (error) return cli::usageline(*error);
  return std::nullopt;
}

Run::Run(const Choices& choices) : s_(std::make_unique<State>()) {
  std::optional<cli::UsageError> error;
  s_->options = optionsof(choices, error);
  std::remove(reportpath().c_str());
  textio::openunit(textio::report_unit, reportpath(), textio::OpenStatus::unknown);
  textio::keepgoing(textio::report_unit);
}

Run::~Run() {
  textio::closeall();
  std::remove(reportpath().c_str());
}

Run::Shown Run::refine(const std::string& name, const cellrefine::DataSet& data) {
  s_->outcomes.push_back(refineoutcome(name, data, s_->options));
  const cli::DataSetOutcome& o = s_->outcomes.back();
  Shown shown;
  if (o.error) {
    shown.complaint = name + ": " + *o.error;
    return shown;
  }
  shown.block = cli::consoleblock(o);
  shown.plot = cli::residualplot(cli::plotof(o));
  shown.lines = linesof(o);
  return shown;
}

void Run::unreadable(const std::string& name, const std::string& title, const std::string& error) {
  s_->outcomes.push_back(failed(name, title, error));
}

std::string Run::json() const { return cli::jsondocument(s_->outcomes); }

std::string Run::cif() const { return cli::cifdocument(s_->outcomes); }

std::string Run::report() {
  textio::closeall();
  std::ifstream in(reportpath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Run::table() const {
  std::ostringstream out;
  writers::writetableheader(out, {});
  for (const cli::DataSetOutcome& o : s_->outcomes) writers::writetablerow(out, tablerow(o));
  return out.str();
}

std::string Run::seriesplot() const {
  writers::SeriesPlot plot;
  plot.title = "Cell parameters of the data sets";
  for (const cli::DataSetOutcome& o : s_->outcomes) {
    writers::SeriesPoint p;
    p.label = o.file;
    p.ok = !o.error;
    for (std::size_t i = 0; i < 7; ++i) p.cell[i] = {o.cell[i].value, o.cell[i].esd, o.cell[i].held};
    plot.points.push_back(p);
  }
  std::ostringstream out;
  writers::writeseriesplot(out, plot);
  return out.str();
}

}  // namespace web
