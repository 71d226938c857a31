// The page's binding to the layers above the core: the one step of a data set to its outcome
// (results) and the writers of that outcome, as the command line calls them for each data set.
#include "web/binding.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli/series_outputs.h"
#include "results/input_step.h"
#include "results/quoting.h"
#include "textio/fields.h"
#include "textio/files.h"
#include "textio/units.h"
#include "writers/cif.h"
#include "writers/console.h"
#include "writers/json.h"
#include "writers/plot.h"
#include "writers/report.h"
#include "writers/series_plot.h"
#include "writers/series_table.h"

namespace web {
namespace {

// The classic report goes to textio's unit 7, a file; one per process, so that runs side by side
// (the native tests) keep apart. The page's is in the module's memory.
std::string reportpath() {
  return (std::filesystem::temp_directory_path() /
          ("torvanew-page-" + std::to_string(::getpid()) + ".out"))
      .string();
}

std::string trimmedfield(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// The report's fields (1X,3I3,3F9.4,F8.4,3F11.6); leverage and t as the warnings quote them.
std::vector<Run::Line> linesof(const results::DataSetOutcome& o) {
  std::vector<Run::Line> out;
  for (const results::LineValue& v : o.reflections) {
    Run::Line l;
    for (int i : {v.h, v.k, v.l}) l.fields.push_back(trimmedfield(textio::intfield(i, 3)));
    for (double x : {v.two_theta_obs, v.two_theta_corrected, v.two_theta_calc}) {
      l.fields.push_back(trimmedfield(textio::realfield(x, 9, 4)));
    }
    l.fields.push_back(
        trimmedfield(textio::realfield(v.two_theta_calc - v.two_theta_corrected, 8, 4)));
    for (double x : {v.d_obs, v.d_calc, v.d_calc - v.d_obs}) {
      l.fields.push_back(trimmedfield(textio::realfield(x, 11, 6)));
    }
    if (v.diagnostics) {
      l.leverage = results::fixed(v.diagnostics->leverage, 3);
      if (v.diagnostics->rstudent) l.rstudent = results::fixed(*v.diagnostics->rstudent, 2);
      l.outlier = v.diagnostics->outlier;
      l.high_leverage = v.diagnostics->high_leverage;
    }
    out.push_back(std::move(l));
  }
  auto dropped = [&](const results::DroppedLine& d, bool rejected) {
    Run::Line l;
    for (int i : {d.h, d.k, d.l}) l.fields.push_back(trimmedfield(textio::intfield(i, 3)));
    l.fields.push_back(trimmedfield(textio::realfield(d.two_theta_obs, 9, 4)));
    l.fields.resize(10);
    if (rejected) l.rstudent = results::fixed(d.rstudent, 2);
    l.excluded = !rejected;
    l.rejected = rejected;
    out.push_back(std::move(l));
  };
  for (const results::DroppedLine& d : o.excluded) dropped(d, false);
  for (const results::DroppedLine& d : o.rejected) dropped(d, true);
  return out;
}

}  // namespace

// The documents are written as the data sets come, as the command line writes them; the series
// writers keep their rows and points, which are a few numbers each.
struct Run::State {
  results::StepOptions options;
  std::ostringstream json, cif, table;
  writers::JsonList json_list;
  writers::CifDocument cif_document;
  writers::SeriesPlot series;

  // One outcome into every document, the report included.
  void add(const results::DataSetOutcome& o) {
    writers::writereport(o);
    writers::writejson(json, json_list, o);
    // The row and the point as the command line's --table and --series-plot fill them.
    const std::string block = writers::cifblock(cif_document, o);
    writers::writecifblock(cif, block, o);
    writers::writetablerow(table, cli::tablerow(o, block, {}));
    series.points.push_back(cli::seriespoint(o));
  }
};

Run::Run(const results::StepOptions& options) : s_(std::make_unique<State>()) {
  s_->options = options;
  // The page always offers the classic report, which is written from the core's records.
  s_->options.report = true;
  std::remove(reportpath().c_str());
  textio::openunit(textio::report_unit, reportpath(), textio::OpenStatus::unknown);
  textio::keepgoing(textio::report_unit);
  writers::beginjson(s_->json);
  writers::begincif(s_->cif);
  writers::writetableheader(s_->table, {});
  s_->series.title = "Cell parameters of the data sets";
}

Run::~Run() {
  textio::closeall();
  std::remove(reportpath().c_str());
}

Run::Shown Run::refine(const results::InputSet& in) {
  Shown shown;
  const results::DataSetOutcome o = results::refineinput(in, s_->options, shown.complaint);
  s_->add(o);
  if (o.error) return shown;
  shown.block = writers::consoleblock(o);
  std::ostringstream svg;
  writers::writeplot(svg, o);
  shown.plot = svg.str();
  shown.lines = linesof(o);
  return shown;
}

void Run::unreadable(const std::string& name, const std::string& title, const std::string& error) {
  s_->add(results::unreadable(name, title, error));
}

std::string Run::json() const {
  std::ostringstream end;
  writers::endjson(end, s_->json_list);
  return s_->json.str() + end.str();
}

std::string Run::cif() const { return s_->cif.str(); }

std::string Run::report() {
  textio::closeall();
  std::ifstream in(reportpath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Run::table() const { return s_->table.str(); }

std::string Run::seriesplot() const {
  std::ostringstream out;
  writers::writeseriesplot(out, s_->series);
  return out.str();
}

}  // namespace web
