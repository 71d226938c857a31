// The command line's line-numbered reader on arbitrary data set files. It scans with the dialog's
// own scanner, so what is left to check is its own: where it refuses, its line number must point
// at the line that holds the fault (the text before that line reads without a fault of its own,
// and the text up to it gives the same error) and its message is one line of text, whatever the
// file held; where it accepts, every line it counted is stored.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "readers/data_set_reader.h"

namespace {

using cellrefine::DataSet;

// Lines as the reader counts them: each ends at a line feed; a last line needs none.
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

std::string describe(const readers::ReadError& e) { return std::to_string(e.line) + ": " + e.what; }

void checkrefusal(std::string_view bytes, const readers::ReadError& error) {
  const std::vector<std::size_t> starts = linestarts(bytes);
  const int lines = static_cast<int>(starts.size());
  const int at = error.line;
  if (at < 1 || at > std::max(lines, 1))
    fuzzing::finding("the error names a line the file does not have", describe(error));
  for (const char c : error.what) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f)
      fuzzing::finding("an error that is no line of text", describe(error));
  }
  if (endoffile(error.what)) {
    // The fault is where the text stops: its last line.
    if (at != std::max(lines, 1))
      fuzzing::finding("an early end named at a line that is not the last", describe(error));
    return;
  }
  if (error.what == "the list of reflections goes on after its end mark") {
    // The end mark's own line, and something after it.
    const std::string_view line = bytes.substr(starts[static_cast<std::size_t>(at - 1)]);
    std::string_view first = line.substr(0, line.find('\n'));
    if (const std::size_t cr = first.find('\r'); cr != std::string_view::npos)
      first = first.substr(0, cr);
    bool more = false;
    for (int i = at; i < lines && !more; ++i) {
      const std::string_view rest = bytes.substr(starts[static_cast<std::size_t>(i)]);
      more = !blankline(rest.substr(0, rest.find('\n')));
    }
    if (first.find_first_not_of(" \t") == std::string_view::npos || !more) {
      fuzzing::finding("an end mark named at a line that holds none, or with nothing after it",
                       describe(error));
    }
    return;
  }
  // The text before the line reads without a fault of its own (at most it ends too early).
  const auto before = readers::readdataset(firstlines(bytes, starts, at - 1));
  if (before->error && !endoffile(before->error->what)) {
    fuzzing::finding("a fault before the line the error names",
                     describe(error) + " / before it: " + describe(*before->error));
  }
  // The text up to the line gives the same error: the fault is on that line, not after it.
  const auto upto = readers::readdataset(firstlines(bytes, starts, at));
  if (!upto->error || upto->error->line != at || upto->error->what != error.what) {
    fuzzing::finding(
        "the text up to the line the error names reads otherwise",
        describe(error) + " / up to it: " + (upto->error ? describe(*upto->error) : "accepted"));
  }
}

void checkcounts(const readers::ReadDataSet& read) {
  const DataSet& d = read.data;
  // Every line is stored: the 300 are the dialog's.
  if (d.too_many) fuzzing::finding("too_many set by a reader without a limit");
  if (d.count() != read.count) {
    fuzzing::finding("the reflections stored disagree with the count read",
                     std::to_string(d.count()) + " against " + std::to_string(read.count));
  }
  if (read.four_value_lines > read.count)
    fuzzing::finding("more four-value lines than reflections");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto c = readers::readdataset(bytes);
  if (c->error) {
    checkrefusal(bytes, *c->error);
    return 0;
  }
  checkcounts(*c);
  return 0;
}
