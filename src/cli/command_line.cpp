// The flow of a command-line run. Results go to standard output, complaints to standard error;
// when standard output carries the JSON or the CIF, the console blocks go to standard error too,
// so that the document reaches a pipe alone.
#include "cli/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/arguments.h"
#include "cli/cif_output.h"
#include "cli/console_block.h"
#include "cli/diagnosis.h"
#include "cli/json_output.h"
#include "cli/output_file.h"
#include "cli/refinement.h"
#include "textio/files.h"
#include "textio/units.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool put(std::FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

void complain(const std::string& line) { put(stderr, line + "\n"); }

int usage(const UsageError& e) {
  complain(usageline(e));
  complain("Try 'torvanew --help' for more information.");
  return 2;
}

// An output that would overwrite a data set or another output, by whatever name it reaches the
// file, is a usage error: nothing is written then. Every plot is an output too.
std::optional<UsageError> clashes(const Options& o) {
  std::vector<NamedOutput> outputs;
  if (o.report) outputs.push_back({"--report", *o.report});
  if (o.cif && *o.cif != "-") outputs.push_back({"--cif", *o.cif});
  if (o.json && *o.json != "-") outputs.push_back({"--json", *o.json});
  if (o.plot) {
    for (const std::string& d : o.datasets) outputs.push_back({"--plot", plotpath(*o.plot, d)});
  }
  if (const auto clash = outputclash(o.datasets, outputs)) return UsageError{clash->option, clash->message};
  return std::nullopt;
}

// Opened before any refinement, so that a name that cannot be written stops the run at once.
// A file goes to its temporary until the document is whole.
struct Output {
  std::string name;
  std::FILE* file = nullptr;
  bool owned = false;
  OutputFile staged;
};

bool cannotwrite(const std::string& name) {
  complain("torvanew: " + name + ": cannot be written: " + std::strerror(errno));
  return false;
}

bool openoutput(const std::optional<std::string>& name, Output& out) {
  if (!name) return true;
  out.name = *name;
  if (*name == "-") {
    out.file = stdout;
    return true;
  }
  if (!stageoutput(*name, out.staged)) return cannotwrite(*name);
  out.file = std::fopen(out.staged.path.c_str(), "wb");
  out.owned = out.file != nullptr;
  if (!out.owned) {
    const int saved = errno;
    discardoutput(out.staged);
    errno = saved;
    return cannotwrite(*name);
  }
  return true;
}

void dropoutput(Output& out) {
  if (out.owned) std::fclose(out.file);
  out.file = nullptr;
  discardoutput(out.staged);
}

bool closeoutput(Output& out, const std::string& text) {
  if (out.file == nullptr) return true;
  bool ok = put(out.file, text);
  if (out.owned) ok = std::fclose(out.file) == 0 && ok;
  out.file = nullptr;
  if (ok && !commitoutput(out.staged)) return cannotwrite(out.name);
  if (!ok) {
    discardoutput(out.staged);
    complain("torvanew: " + (out.name == "-" ? std::string("standard output") : out.name) + ": write failed");
  }
  return ok;
}

// One SVG per refined data set; the folder is made when it does not exist.
bool writeplots(const std::string& dir, const std::vector<DataSetOutcome>& outcomes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  bool ok = true;
  for (const DataSetOutcome& outcome : outcomes) {
    if (outcome.error) continue;
    Output out;
    if (!openoutput(plotpath(dir, outcome.file), out)) {
      ok = false;
      continue;
    }
    ok = closeoutput(out, residualplot(plotof(outcome))) && ok;
  }
  return ok;
}

}  // namespace

std::string helptext() {
  return "Usage: torvanew [OPTIONS] DATASET...\n"
         "       torvanew --help | --version\n"
         "       torvanew                      (no arguments: the console dialog)\n"
         "\n"
         "Refines the unit cell of each data set file by Cohen's least-squares method, each as the\n"
         "first data set of a run, and prints the result as value(esd).\n"
         "\n"
         "Options:\n"
         "  --terms average              average the cells refined with every subset of zero\n"
         "                               shift, displacement and transparency, weighted by AICc,\n"
         "                               so that the esds carry the doubt about which the data\n"
         "                               need (the default)\n"
         "  --terms auto                 choose the error terms by F-test, as the dialog does\n"
         "  --terms none                 refine the cell alone\n"
         "  --terms zero,displacement,transparency,flat\n"
         "                               refine the cell with the listed terms (any of them)\n"
         "  --known zero=DEG,displacement=MM,mu=PER_MM,thickness=MM,slit=DEG\n"
         "                               correct the two-theta values for known errors (any of\n"
         "                               them, the others 0) and refine the cell alone\n"
         "  --report FILE                also write the classic report, as the dialog writes it\n"
         "  --cif FILE                   write a CIF, one data block per refined data set\n"
         "  --json FILE                  write a JSON list, one object per data set\n"
         "                               (FILE '-' for --cif or --json: standard output)\n"
         "  --plot DIR                   draw the residuals of each data set, DIR/NAME.svg\n"
         "  --help, --version\n"
         "\n"
         "Exit status: 0 every data set refined, 1 any could not be read, was refused or\n"
         "failed (the others are still refined), 2 a usage error.\n"
         "\n"
         "Examples:\n"
         "  torvanew TORVA.TVA\n"
         "      halite, the cell averaged over the error-term subsets: a = 5.64119(15) A\n"
         "      (--terms auto: the F-test keeps the displacement, a = 5.64122(7) A)\n"
         "  torvanew --terms none --cif cells.cif --json - *.TVA | python3 -c \\\n"
         "      'import json,sys; [print(d[\"file\"], d[\"cell\"][\"a\"][\"value\"]) for d in json.load(sys.stdin) if \"cell\" in d]'\n"
         "      every data set with the cell alone, into one CIF, and a of each from the JSON\n";
}

int commandline(const std::vector<std::string>& args) {
  const Parsed parsed = parsearguments(args);
  if (parsed.error) return usage(*parsed.error);
  const Options& o = parsed.options;
  if (o.help) return put(stdout, helptext()) ? 0 : 1;
  if (o.version) return put(stdout, "torvanew " TORVANEW_VERSION "\n") ? 0 : 1;
  if (const auto clash = clashes(o)) return usage(*clash);
  if (o.plot) {
    if (const auto clash = plotclash(o.datasets)) return usage(UsageError{"--plot", *clash});
  }

  Output cif, json;
  OutputFile report;
  if (o.report) {
    if (!stageoutput(*o.report, report)) {
      cannotwrite(*o.report);
      return 1;
    }
    if (!textio::openunit(textio::report_unit, report.path, textio::OpenStatus::unknown)) {
      discardoutput(report);
      complain("torvanew: " + *o.report + ": cannot be written");
      return 1;
    }
    textio::keepgoing(textio::report_unit);  // a failed report leaves the other outputs to go on
  }
  if (!openoutput(o.cif, cif) || !openoutput(o.json, json)) {
    textio::closeall();
    discardoutput(report);
    dropoutput(cif);
    dropoutput(json);
    return 1;
  }
  std::FILE* console = (o.cif == "-" || o.json == "-") ? stderr : stdout;

  bool all_refined = true;
  std::vector<DataSetOutcome> outcomes;
  for (const std::string& file : o.datasets) {
    FileRefinement r = refinefile(file, o, o.report.has_value());
    if (r.outcome.error) {
      all_refined = false;
      complain(r.complaint);
    } else if (!put(console, consoleblock(r.outcome))) {
      all_refined = false;  // the result did not reach its reader
    }
    outcomes.push_back(std::move(r.outcome));
  }

  // The report goes out first, as a run of the dialog ends with its files closed.
  textio::closeall();
  bool written = true;
  if (o.report) {
    // Nothing written (no data set could be read): an existing report stays as it was.
    struct stat st {};
    if (const int failure = textio::unitfailure(textio::report_unit); failure != 0) {
      discardoutput(report);
      errno = failure;
      written = cannotwrite(*o.report);
    } else if (::stat(report.path.c_str(), &st) == 0 && st.st_size == 0 && report.staged) {
      discardoutput(report);
    } else if (!commitoutput(report)) {
      written = cannotwrite(*o.report);
    }
  }
  written = closeoutput(cif, cif.file ? cifdocument(outcomes) : std::string()) && written;
  written = closeoutput(json, json.file ? jsondocument(outcomes) : std::string()) && written;
  if (o.plot) written = writeplots(*o.plot, outcomes) && written;
  return all_refined && written ? 0 : 1;
}

}  // namespace cli
