// The steps are those of the command line's file refinement, taken in the same order on the same
// records, so that a data set refines to the same bits from Python as from the command line.
#include "python/bridge.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "cellrefine/averaging.h"
#include "cellrefine/corrections.h"
#include "cellrefine/refine.h"
#include "cli/averaged_output.h"
#include "cli/cif_output.h"
#include "cli/console_block.h"
#include "cli/data_set_reader.h"
#include "cli/diagnosis.h"
#include "cli/json_output.h"
#include "cli/refinement.h"
#include "cli/utf8.h"
#include "run/driver.h"
#include "textio/units.h"

namespace python {
namespace {

// As the command line: far beyond any data set, short of what memory holds.
constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

std::string trimmed(const std::string& title) {
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : title.substr(0, last + 1);
}

const char* failuretext(cellrefine::RefineStatus status) {
  return status == cellrefine::RefineStatus::no_cell
             ? "refinement failed: the refined coefficients describe no cell"
             : "refinement failed: a value that is no finite number";
}

}  // namespace

std::optional<std::string> parseoptions(const std::string& terms, const std::string& known, Options& out) {
  std::vector<std::string> args;
  if (!terms.empty()) args.insert(args.end(), {"--terms", terms});
  if (!known.empty()) args.insert(args.end(), {"--known", known});
  args.push_back("--");
  args.push_back("data set");
  const cli::Parsed parsed = cli::parsearguments(args);
  if (parsed.error) return parsed.error->option + ": " + parsed.error->message;
  out = parsed.options;
  return std::nullopt;
}

FileRead readfile(const std::string& path) {
  FileRead out;
  auto fault = [&](const std::string& text) {
    out.fault = path + ":" + text;
    return std::move(out);
  };
  auto oserror = [&](int number, const std::string& text) {
    out.os_error = true;
    out.error_number = number;
    return fault(text);
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return oserror(EISDIR, " is a folder, not a data set");
  std::ifstream in(path, std::ios::binary);
  if (!in) return oserror(errno, " cannot be opened");
  // Read with bounds, as the command line reads: an endless stream ends at its limits.
  std::string bytes;
  std::size_t line_start = 0;
  int lines = 1;
  for (char chunk[65536]; in.read(chunk, sizeof chunk) || in.gcount() > 0;) {
    const std::size_t from = bytes.size();
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') line_start = i + 1, ++lines;
    }
    if (bytes.size() - line_start > textio::max_line_length) {
      return fault(std::to_string(lines) + ": line longer than 1 MiB");
    }
    if (bytes.size() > max_file_bytes) return fault(" larger than 64 MiB, not a data set");
  }
  if (in.bad()) return oserror(EIO, " cannot be read");

  const std::unique_ptr<cli::ReadDataSet> read = cli::readdataset(bytes);
  if (read->error) return fault(std::to_string(read->error->line) + ": " + read->error->what);
  out.sets.push_back(Lines{path, read->data, {}});
  return out;
}

void refine(const Lines& lines, const Options& options, Refined& out) {
  out = Refined{};
  Outcome& o = out.outcome;
  o.file = lines.file;
  o.title = trimmed(lines.data.title);
  auto failed = [&](const std::string& error) {
    out.complaint = lines.file.empty() ? error : lines.file + ": " + error;
    o.error = error;
  };

  cellrefine::DataSet data = lines.data;
  cellrefine::CorrectionSettings corrections;
  if (options.known) corrections = *options.known;
  cellrefine::ErrorTermSelection requested = options.selection;
  const bool average = options.terms == cli::TermsChoice::average;
  requested.mode = options.terms == cli::TermsChoice::user_defined ? cellrefine::RefinementMode::user_defined
                                                                   : cellrefine::RefinementMode::automatic;
  cellrefine::observedthetas(data, corrections);
  if (const cellrefine::Refusal why = cellrefine::checkdataset(data, requested)) {
    return failed("data set refused: " + run::refusaltext(data, why));
  }

  cellrefine::RefineMemory memory{};
  const auto work = std::make_unique<cellrefine::RefineWork>();
  const auto result = std::make_unique<cellrefine::RefinementResult>();
  const cellrefine::Selection chosen = cellrefine::chooseterms(data, requested, memory, *work);
  if (chosen.status == cellrefine::RefineStatus::ok) cellrefine::finalfit(data, corrections, chosen, *work, *result);
  const cellrefine::RefineStatus status =
      chosen.status == cellrefine::RefineStatus::ok ? result->status : chosen.status;
  // The averaged mode goes on when the F-test's choice fails: the average may not.
  if (status != cellrefine::RefineStatus::ok && !average) return failed(failuretext(status));
  if (average) {
    const auto averaged = std::make_unique<cellrefine::AveragedRefinement>();
    cellrefine::averagerefine(data, corrections, *work, *averaged);
    const cellrefine::RefineStatus alone = averaged->results[0].status;
    if (alone != cellrefine::RefineStatus::ok) return failed(failuretext(alone));
    if (!averaged->average.ok) {
      const int n = averaged->fits[0].params;
      return failed("data set refused: " + std::to_string(data.count()) + " reflections for " +
                    std::to_string(n) + (n == 1 ? " parameter" : " parameters") +
                    ": averaging needs 3 degrees of freedom for the cell alone (--terms none refines it)");
    }
    const auto top = static_cast<std::size_t>(averaged->average.top);
    o = cli::outcomefrom(lines.file, data, corrections, averaged->chosen[top], averaged->results[top]);
    cli::applyaverage(*averaged, o);
    cli::adddiagnostics(data, corrections, *work, averaged->results[top], o);
    return;
  }
  o = cli::outcomefrom(lines.file, data, corrections, chosen, *result);
  cli::adddiagnostics(data, corrections, *work, *result, o);
}

std::string jsontext(const Outcome& outcome) { return cli::jsondocument({outcome}); }

std::string ciftext(const Outcome& outcome) { return cli::cifdocument({outcome}); }

std::string consoletext(const Outcome& outcome) { return cli::consoleblock(outcome); }

std::string cellquote(const Outcome& outcome, int index) { return cli::cellquote(outcome, index); }

const char* modename(const Outcome& outcome) {
  switch (outcome.mode) {
    case cli::OutcomeMode::automatic: return "automatic";
    case cli::OutcomeMode::user_defined: return "user-defined";
    case cli::OutcomeMode::known: return "known";
    case cli::OutcomeMode::averaged: return "averaged";
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> warnings(const Outcome& outcome) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const cli::Warning& w : outcome.warnings) out.emplace_back(w.kind, w.message);
  return out;
}

std::string astext(const std::string& bytes) { return cli::asutf8(bytes); }

std::string systemname(int code) {
  const std::optional<cellrefine::CrystalSystem> system = cellrefine::crystalsystem(code);
  if (!system) return "";
  std::string name = cellrefine::facts(*system).name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace python
