// The flow of a command-line run. Results go to standard output, complaints to standard error;
// when standard output carries the JSON or the CIF, the console blocks go to standard error too,
// so that the document reaches a pipe alone. Each data set is read, refined, written to every
// output and dropped before the next is read, so that a run of any length holds one at a time.
#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <sstream>

#include "cli/arguments.h"
#include "cli/help.h"
#include "cli/output_file.h"
#include "cli/series_outputs.h"
#include "readers/data_set_reader.h"
#include "readers/inputs.h"
#include "results/input_step.h"
#include "results/quoting.h"
#include "results/refinement.h"
#include "textio/files.h"
#include "textio/units.h"
#include "writers/cif.h"
#include "writers/console.h"
#include "writers/json.h"
#include "writers/plot.h"
#include "writers/report.h"
#include "writers/series_plot.h"
#include "writers/series_table.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool put(std::FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

void complain(const std::string& line) { put(stderr, line + "\n"); }

// A complaint now, or, with `later`, kept to be said at the end of the run.
void complain(std::vector<std::string>* later, const std::string& line) {
  if (later != nullptr) {
    later->push_back(line);
  } else {
    complain(line);
  }
}

int usage(const UsageError& e) {
  complain(usageline(e));
  complain("Try 'torvanew --help' for more information.");
  return 2;
}

// DIR/<base name>.svg of a data set file.
std::string plotpath(const std::string& dir, const std::string& file) {
  return (std::filesystem::path(dir) / std::filesystem::path(file).stem()).string() + ".svg";
}

// An output that would overwrite a data set or another output, by whatever name it reaches the
// file, is a usage error: nothing is written then. Every plot is an output too.
std::optional<UsageError> clashes(const Options& o) {
  std::vector<NamedOutput> outputs;
  // The series file is read, not written: first, so that an output naming it is the one at fault.
  if (o.series) outputs.push_back({"--series", *o.series});
  if (o.report) outputs.push_back({"--report", *o.report});
  if (o.cif && *o.cif != "-") outputs.push_back({"--cif", *o.cif});
  if (o.json && *o.json != "-") outputs.push_back({"--json", *o.json});
  if (o.table && *o.table != "-") outputs.push_back({"--table", *o.table});
  if (o.series_plot) outputs.push_back({"--series-plot", *o.series_plot});
  // The plots follow, one per data set, each named when the check comes to it.
  const std::size_t plots = o.plot ? o.datasets.size() : 0;
  const auto output = [&](std::size_t i) {
    return i < outputs.size()
               ? outputs[i]
               : NamedOutput{"--plot", plotpath(*o.plot, o.datasets[i - outputs.size()])};
  };
  if (const auto clash = outputclash(o.datasets, outputs.size() + plots, output)) {
    return UsageError{clash->option, clash->message};
  }
  return std::nullopt;
}

// Opened before any refinement, so that a name that cannot be written stops the run at once.
// A file goes to its temporary until the document is whole.
struct Output {
  std::string name;
  std::FILE* file = nullptr;
  bool owned = false;
  OutputFile staged;
  bool failed = false;  // a write did not go through: said when the output is closed
  int failure = 0;      // errno of that write
  // Standard output's document waits in an unnamed temporary until it is whole, so that an
  // interrupted run leaves no half document in a pipe; without one it goes out as it is written.
  bool held = false;
};

bool cannotwrite(const std::string& name, std::vector<std::string>* later = nullptr) {
  complain(later, "torvanew: " + name + ": cannot be written: " + std::strerror(errno));
  return false;
}

bool openoutput(const std::optional<std::string>& name, Output& out,
                std::vector<std::string>* later = nullptr) {
  if (!name) return true;
  out.name = *name;
  if (*name == "-") {
    out.file = std::tmpfile();
    out.owned = out.held = out.file != nullptr;
    if (!out.held) out.file = stdout;
    return true;
  }
  if (!stageoutput(*name, out.staged)) return cannotwrite(*name, later);
  out.file = std::fopen(out.staged.path.c_str(), "wb");
  out.owned = out.file != nullptr;
  if (!out.owned) {
    const int saved = errno;
    discardoutput(out.staged);
    errno = saved;
    return cannotwrite(*name, later);
  }
  return true;
}

void dropoutput(Output& out) {
  if (out.owned) std::fclose(out.file);
  out.file = nullptr;
  discardoutput(out.staged);
}

// The text goes out at once; after a failed write nothing more is tried.
void append(Output& out, const std::string& text) {
  if (out.file != nullptr && !out.failed && !put(out.file, text)) {
    out.failed = true;
    out.failure = errno;
  }
}

// The held document, whole, to standard output.
bool release(std::FILE* held) {
  if (std::fflush(held) != 0 || std::fseek(held, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, held)) > 0;) {
    if (std::fwrite(chunk, 1, n, stdout) != n) return false;
  }
  return !std::ferror(held) && std::fflush(stdout) == 0;
}

bool closeoutput(Output& out, const std::string& text, std::vector<std::string>* later = nullptr) {
  if (out.file == nullptr) return true;
  append(out, text);
  errno = 0;
  bool ok = !out.failed && (!out.held || release(out.file));
  if (!ok && !out.failed) out.failure = errno;
  if (out.owned && std::fclose(out.file) != 0 && ok) {
    ok = false;
    out.failure = errno;
  }
  out.file = nullptr;
  if (ok && !commitoutput(out.staged)) return cannotwrite(out.name, later);
  if (!ok) {
    discardoutput(out.staged);
    complain(later, "torvanew: " + (out.name == "-" ? std::string("standard output") : out.name) +
                        ": write failed" +
                        (out.failure != 0 ? std::string(": ") + std::strerror(out.failure)
                                          : std::string()));
  }
  return ok;
}

// A batch's progress on standard error when that is a terminal, and only then: the data sets done
// of all and the time left, one line redrawn in place while the next data set is refined and
// erased before anything else is written.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : on_(total > 1 && ::isatty(STDERR_FILENO) == 1), total_(total) {}

  void erase() {
    if (shown_) put(stderr, "\r\033[K");
    shown_ = false;
  }

  void show(std::size_t done) {
    if (!on_ || done == 0 || done >= total_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const auto left = static_cast<long long>(
        elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) + 0.5);
    shown_ = put(stderr, "\r\033[Ktorvanew: " + std::to_string(done) + " of " +
                             std::to_string(total_) + " data sets, " + duration(left) + " left");
  }

 private:
  // "42 s", "3:07", "1:02:07"
  static std::string duration(long long s) {
    if (s < 60) return std::to_string(s) + " s";
    auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (s < 3600) return std::to_string(s / 60) + ":" + two(s % 60);
    return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
  }

  bool on_;
  std::size_t total_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Two data sets whose plots would take the same name: what is wrong.
// Found by sorting the data sets' indices by base name, so that a run of any length holds no copy
// of its names; the clash named is the one the arguments meet first.
std::optional<std::string> plotclash(const std::vector<std::string>& datasets) {
  auto stem = [&datasets](std::uint32_t i) {
    return std::filesystem::path(datasets[i]).stem().string();
  };
  std::vector<std::uint32_t> order(datasets.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable: within a name, the data sets stay in the order named.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return stem(a) < stem(b); });
  std::optional<std::uint32_t> second;  // the earliest data set whose name came before
  for (std::size_t i = 1; i < order.size(); ++i) {
    const bool group_starts = i == 1 || stem(order[i - 1]) != stem(order[i - 2]);
    if (group_starts && stem(order[i]) == stem(order[i - 1]) && (!second || order[i] < *second))
      second = order[i];
  }
  if (!second) return std::nullopt;
  return "two data sets would both be plotted as " + stem(*second) + ".svg";
}

// The SVG of one refined data set, whole or not at all. Its complaints are said after those of
// the documents, where a run that writes the plots last would say them.
// A block of a CIF is plotted as DIR/<base name>_BLOCK.svg.
bool writeplotfile(const std::string& dir, const std::string& file,
                   const results::DataSetOutcome& outcome, std::vector<std::string>& later) {
  Output out;
  std::string path = plotpath(dir, file);
  if (outcome.file.size() > file.size() + 1 && outcome.file.rfind(file + ":", 0) == 0) {
    path = (fs::path(dir) / fs::path(file).stem()).string() + "_" +
           outcome.file.substr(file.size() + 1) + ".svg";
  }
  if (!openoutput(path, out, &later)) return false;
  std::ostringstream svg;
  writers::writeplot(svg, outcome);
  return closeoutput(out, svg.str(), &later);
}

// The series file of the run, read whole before any data set; false when it cannot be read.
bool readseriesfile(const std::string& name, readers::SeriesTable& table) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) {
    complain("torvanew: " + name + ": cannot be read: " + std::strerror(errno));
    return false;
  }
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    complain("torvanew: " + name + ": cannot be read: " + std::strerror(saved));
    return false;
  }
  table = readers::readseries(bytes, name);
  return true;
}

// The series plot's title and x axis: the first series variable, or the order of the data sets.
writers::SeriesPlot seriesplotof(const readers::SeriesTable* table) {
  writers::SeriesPlot plot;
  if (table != nullptr && !table->names.empty()) {
    plot.x_name = table->names.front();
    plot.x_label = readers::serieslabel(plot.x_name);
    plot.title = "Unit cell against " + plot.x_label;
  } else {
    plot.title = "Unit cell of each data set, in the order given";
  }
  return plot;
}

// The run of what the arguments say.
int runparsed(Parsed parsed) {
  if (parsed.error) return usage(*parsed.error);
  Options& o = parsed.options;
  if (o.help) return put(stdout, helptext()) ? 0 : 1;
  if (o.man) return put(stdout, mantext()) ? 0 : 1;
  if (o.bash) return put(stdout, bashcompletion()) ? 0 : 1;
  if (o.version) return put(stdout, "torvanew " TORVANEW_VERSION "\n") ? 0 : 1;
  for (const std::string& list : o.files_from) {
    readers::NameList names = readers::readnames(list);
    if (names.complaint) {
      complain("torvanew: " + *names.complaint);
      return 1;
    }
    o.datasets.insert(o.datasets.end(), std::make_move_iterator(names.names.begin()),
                      std::make_move_iterator(names.names.end()));
  }
  if (o.datasets.empty()) return usage(UsageError{"--files-from", "names no data set"});
  if (!o.files_from.empty() && std::count(o.datasets.begin(), o.datasets.end(), "-") > 0) {
    return usage(
        UsageError{"--files-from", "a data set named '-' (standard input) in a list of names"});
  }
  if (const auto clash = clashes(o)) return usage(*clash);
  if (o.plot) {
    if (const auto clash = plotclash(o.datasets)) return usage(UsageError{"--plot", *clash});
  }

  readers::SeriesTable series_table;
  readers::SeriesMatch series_match;
  if (o.series) {
    if (!readseriesfile(*o.series, series_table)) return 1;
    series_match = readers::matchseries(series_table, o.datasets);
  }

  Output cif, json, table, series_plot;
  OutputFile report;
  if (o.report) {
    if (!stageoutput(*o.report, report)) {
      cannotwrite(*o.report);
      return 1;
    }
    if (!textio::openunit(textio::report_unit, report.path, textio::OpenStatus::unknown)) {
      const int saved = errno;
      discardoutput(report);
      errno = saved;
      cannotwrite(*o.report);
      return 1;
    }
    textio::keepgoing(textio::report_unit);  // a failed report leaves the other outputs to go on
  }
  if (!openoutput(o.cif, cif) || !openoutput(o.json, json) || !openoutput(o.table, table) ||
      !openoutput(o.series_plot, series_plot)) {
    textio::closeall();
    discardoutput(report);
    dropoutput(cif);
    dropoutput(json);
    dropoutput(table);
    dropoutput(series_plot);
    return 1;
  }
  std::FILE* console = (o.cif == "-" || o.json == "-" || o.table == "-") ? stderr : stdout;

  // Made for the first document's text: a run that writes no document sets up no stream (and
  // no locale, whose start-up touches some dozens of pages).
  std::optional<std::ostringstream> text;
  auto written_by = [&text](auto write) {
    if (text) {
      text->str("");
    } else {
      text.emplace();
    }
    write(*text);
    return text->str();
  };
  writers::JsonList json_list;
  if (cif.file) append(cif, written_by([](std::ostream& out) { writers::begincif(out); }));
  if (json.file) append(json, written_by([](std::ostream& out) { writers::beginjson(out); }));
  if (table.file)
    append(table, written_by([&](std::ostream& out) {
             writers::writetableheader(out, series_table.names);
           }));
  // The series plot keeps a few numbers of each data set until the end of the run.
  writers::SeriesPlot plot_of_series = seriesplotof(o.series ? &series_table : nullptr);
  std::vector<std::string> plot_complaints;
  bool plots_written = true;
  if (o.plot) {
    // The folder is made when it does not exist.
    std::error_code ec;
    fs::create_directories(*o.plot, ec);
  }

  bool all_refined = true;
  // Rows of the series file that name no data set, and its faults, are said first; the data sets
  // that have their values go on.
  for (const std::string& line : series_match.unmatched) {
    all_refined = false;
    complain("torvanew: " + line);
  }
  writers::CifDocument block_names;  // the blocks as the CIF names them, for the table
  const results::StepOptions step = stepof(o);
  readers::ReadingOptions reading;
  reading.format = o.format;
  reading.given = o.given;
  Progress progress(o.datasets.size());
  std::size_t done = 0;
  // One data set's outcome to every output, then dropped.
  auto emit = [&](const std::string& file, const results::DataSetOutcome& outcome,
                  const std::string& complaint, bool said) {
    progress.erase();
    if (o.report) writers::writereport(outcome);
    if (outcome.error) {
      all_refined = false;
      if (!said) complain("torvanew: " + complaint);
    } else if (!put(console, writers::consoleblock(outcome))) {
      all_refined = false;  // the result did not reach its reader
    }
    if (!outcome.error && results::undetermined(outcome)) {
      // Refined, and written, but not every quantity is a result: the status says so.
      all_refined = false;
      complain("torvanew: " + readers::shownname(outcome.file) +
               ": refined, but the lines do not determine every parameter (see its warning)");
    }
    const std::string block =
        cif.file || table.file ? writers::cifblock(block_names, outcome) : std::string();
    if (cif.file)
      append(cif,
             written_by([&](std::ostream& out) { writers::writecifblock(out, block, outcome); }));
    if (json.file)
      append(json,
             written_by([&](std::ostream& out) { writers::writejson(out, json_list, outcome); }));
    if (table.file) {
      append(table, written_by([&](std::ostream& out) {
               writers::writetablerow(out, tablerow(outcome, block, series_table.names));
             }));
    }
    if (series_plot.file) plot_of_series.points.push_back(seriespoint(outcome));
    if (o.plot && !outcome.error)
      plots_written = writeplotfile(*o.plot, file, outcome, plot_complaints) && plots_written;
  };
  for (std::size_t i = 0; i < o.datasets.size(); ++i) {
    const std::string& file = o.datasets[i];
    const readers::SeriesMatch::Entry* entry = o.series ? &series_match.data_sets[i] : nullptr;
    if (entry != nullptr && entry->error) {
      // A series file that failed as a whole was said once, above; each data set keeps it as its
      // error.
      emit(file, results::unreadable(file, "", *entry->error), *entry->error,
           series_table.error.has_value());
    } else {
      for (const results::InputSet& in : readers::readinput(file, reading)) {
        std::string complaint;
        results::DataSetOutcome outcome = results::refineinput(in, step, complaint);
        if (entry != nullptr)
          outcome.series = seriesvalues(series_table, series_table.rows[*entry->row]);
        emit(file, outcome, complaint, false);
      }
    }
    progress.show(++done);
  }
  progress.erase();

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
  written = closeoutput(cif, "") && written;
  written =
      closeoutput(
          json, json.file ? written_by([&](std::ostream& out) { writers::endjson(out, json_list); })
                          : "") &&
      written;
  written = closeoutput(table, "") && written;
  if (series_plot.file) {
    written = closeoutput(series_plot, written_by([&](std::ostream& out) {
                            writers::writeseriesplot(out, plot_of_series);
                          })) &&
              written;
  }
  for (const std::string& line : plot_complaints) complain(line);
  written = plots_written && written;
  return all_refined && written ? 0 : 1;
}

}  // namespace

int commandline(const std::vector<std::string>& args) { return runparsed(parsearguments(args)); }

int commandline(std::span<char* const> args) { return runparsed(parsearguments(args)); }

}  // namespace cli
