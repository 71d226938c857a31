// The command line's line-numbered reader against the dialog's reader, on arbitrary data set
// files. Where both accept a file they give the same values (up to a reflection of four values,
// which the command line ends on its line and the dialog completes from the next); where the
// command line refuses, its line number must point at the line that holds the fault: the text
// before that line reads without a fault of its own, and the text up to it gives the same error.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/data_set_reader.h"
#include "harness.h"
#include "run/data_set_file.h"
#include "textio/files.h"
#include "textio/units.h"

namespace {

using cellrefine::DataSet;

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The dialog's reading of the file, or none when it ends the run (a numbered report).
std::unique_ptr<DataSet> dialogread(std::string_view bytes, int& count) {
  std::FILE* f = std::fopen("in.tva", "wb");
  if (f == nullptr) fuzzing::finding("cannot write the data set file");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  auto data = std::make_unique<DataSet>();
  if (!textio::openunit(textio::dataset_unit, "in.tva", textio::OpenStatus::old_file)) {
    fuzzing::finding("cannot open the data set file");
  }
  const fuzzing::Ending e = fuzzing::guarded([&] {
    run::readhead(*data);
    count = run::readrefl(*data, [](cellrefine::Reflection&) {});
  }, true);
  textio::closeall();
  if (e.kind == fuzzing::Ending::Kind::trapped) fuzzing::finding("the dialog's reader trapped");
  if (e.kind == fuzzing::Ending::Kind::exited) return nullptr;
  return data;
}

// Lines as both readers count them: each ends at a line feed; a last line needs none.
std::vector<std::size_t> linestarts(std::string_view bytes) {
  std::vector<std::size_t> starts;
  for (std::size_t p = 0; p < bytes.size();) {
    starts.push_back(p);
    const std::size_t nl = bytes.find('\n', p);
    p = nl == std::string_view::npos ? bytes.size() : nl + 1;
  }
  return starts;
}

// The text of lines 1 to n, with their line ends.
std::string_view firstlines(std::string_view bytes, const std::vector<std::size_t>& starts, int n) {
  if (n <= 0) return bytes.substr(0, 0);
  if (static_cast<std::size_t>(n) >= starts.size()) return bytes;
  return bytes.substr(0, starts[static_cast<std::size_t>(n)]);
}

bool endoffile(const std::string& what) {
  return what == "the file is empty" || what.rfind("the file ends before", 0) == 0;
}

bool blankline(std::string_view line) {
  for (char c : line) {
    if (c == '\r') break;
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

std::string describe(const cli::ReadError& e) { return std::to_string(e.line) + ": " + e.what; }

void checkrefusal(std::string_view bytes, const cli::ReadError& error) {
  const std::vector<std::size_t> starts = linestarts(bytes);
  const int lines = static_cast<int>(starts.size());
  const int at = error.line;
  if (at < 1 || at > std::max(lines, 1)) fuzzing::finding("the error names a line the file does not have", describe(error));
  if (endoffile(error.what)) {
    // The fault is where the text stops: its last line.
    if (at != std::max(lines, 1)) fuzzing::finding("an early end named at a line that is not the last", describe(error));
    return;
  }
  if (error.what == "the list of reflections goes on after its end mark") {
    // The end mark's own line, and something after it.
    const std::string_view line = bytes.substr(starts[static_cast<std::size_t>(at - 1)]);
    std::string_view first = line.substr(0, line.find('\n'));
    if (const std::size_t cr = first.find('\r'); cr != std::string_view::npos) first = first.substr(0, cr);
    bool more = false;
    for (int i = at; i < lines && !more; ++i) {
      const std::string_view rest = bytes.substr(starts[static_cast<std::size_t>(i)]);
      more = !blankline(rest.substr(0, rest.find('\n')));
    }
    if (first.find_first_not_of(" \t") == std::string_view::npos || !more) {
      fuzzing::finding("an end mark named at a line that holds none, or with nothing after it", describe(error));
    }
    return;
  }
  // The text before the line reads without a fault of its own (at most it ends too early).
  const auto before = cli::readdataset(firstlines(bytes, starts, at - 1));
  if (before->error && !endoffile(before->error->what)) {
    fuzzing::finding("a fault before the line the error names", describe(error) + " / before it: " + describe(*before->error));
  }
  // The text up to the line gives the same error: the fault is on that line, not after it.
  const auto upto = cli::readdataset(firstlines(bytes, starts, at));
  if (!upto->error || upto->error->line != at || upto->error->what != error.what) {
    fuzzing::finding("the text up to the line the error names reads otherwise",
                     describe(error) + " / up to it: " + (upto->error ? describe(*upto->error) : "accepted"));
  }
}

void checksame(const cli::ReadDataSet& read, const DataSet& d, int d_count) {
  const DataSet& c = read.data;
  const int c_count = read.count;
  if (c.title != d.title) fuzzing::finding("the readers differ: title");
  if (!same(c.wavelength, d.wavelength) || !same(c.goniometer_radius, d.goniometer_radius)) {
    fuzzing::finding("the readers differ: wavelength or radius");
  }
  if (c.system_code != d.system_code) fuzzing::finding("the readers differ: crystal system code");
  const cellrefine::UnitCell& a = c.trial_cell;
  const cellrefine::UnitCell& b = d.trial_cell;
  if (!same(a.a, b.a) || !same(a.b, b.b) || !same(a.c, b.c) || !same(a.alpha, b.alpha) || !same(a.beta, b.beta) ||
      !same(a.gamma, b.gamma)) {
    fuzzing::finding("the readers differ: trial cell");
  }
  // A line of four values: the command line ends the reflection on its line with a fifth of 0,
  // the dialog takes the next line's first value and goes on at the line after. The reader
  // counts such lines; with one, the reflections agree up to the first fifth value of 0, and what
  // follows is no longer comparable. After an end mark the dialog stops or reads on: the
  // reflections before it agree, the counts need not.
  const bool shifted = read.four_value_lines > 0;
  for (int i = 0; i < c.count(); ++i) {
    const auto& x = c.reflections[static_cast<std::size_t>(i)];
    const bool four = shifted && same(x.auxiliary, 0.0);
    if (i >= d.count()) {
      if (four || read.end_mark) return;
      fuzzing::finding("the readers differ: the dialog has fewer reflections",
                       std::to_string(c_count) + " against " + std::to_string(d_count));
    }
    const auto& y = d.reflections[static_cast<std::size_t>(i)];
    if (x.h != y.h || x.k != y.k || x.l != y.l || !same(x.two_theta_obs, y.two_theta_obs)) {
      fuzzing::finding("the readers differ: reflection " + std::to_string(i + 1));
    }
    if (four) return;
    if (!same(x.auxiliary, y.auxiliary)) fuzzing::finding("the readers differ: the fifth value of reflection " + std::to_string(i + 1));
  }
  if (shifted) fuzzing::finding("four-value lines counted, but no reflection with a fifth value of 0");
  if (read.end_mark) return;
  if (c.count() != d.count() || c_count != d_count || c.too_many != d.too_many) {
    fuzzing::finding("the readers differ: the count of reflections",
                     std::to_string(c_count) + " against " + std::to_string(d_count));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-reader-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr || ::chdir(templ.c_str()) != 0) fuzzing::finding("no working folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto c = cli::readdataset(bytes);
  if (c->error) {
    checkrefusal(bytes, *c->error);
    return 0;
  }
  int d_count = 0;
  const auto d = dialogread(bytes, d_count);
  if (d) checksame(*c, *d, d_count);
  return 0;
}
