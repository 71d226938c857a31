// The series file on arbitrary bytes: either an error of the whole file, which every data set
// then takes, or rows each with one value per name (finite, its decimals counted) or its own
// error; names unique and not empty; messages lines of text; and the rows matched to the data
// sets they name by the rule (the first row naming a file exactly, else the first naming its
// final component), every row not taken reported once.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "readers/series_file.h"

namespace {

void check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) fuzzing::finding(what, detail);
}

// A message of the series file: no control character but the line ends a quoted file name may
// hold (a name of the user's, quoted as it is) and tabs.
bool text(const std::string& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f) return false;
  }
  return !s.empty();
}

std::string finalcomponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readers::SeriesTable t;
  try {
    t = readers::readseries(bytes, "s.csv");
  } catch (...) {
    fuzzing::finding("the series reader threw");
  }
  int lines = 1;
  for (char c : bytes) lines += c == '\n';
  if (t.error) {
    check(t.error->line >= 1 && t.error->line <= lines + 1, "a file error outside the file");
    check(text(t.error->message), "a file error that is no text", t.error->message);
  } else {
    check(!t.names.empty() && !t.rows.empty(), "a file without names or rows and no error");
    for (std::size_t i = 0; i < t.names.size(); ++i) {
      check(text(t.names[i]), "a name empty or not text");
      for (std::size_t j = 0; j < i; ++j)
        check(t.names[i] != t.names[j], "a name twice", t.names[i]);
      const readers::SeriesQuantity q = readers::seriesquantity(t.names[i]);
      check(!readers::serieslabel(t.names[i]).empty(), "an empty label");
      for (const readers::SeriesRow& r : t.rows)
        if (!r.error)
          check(std::isfinite(readers::ambientvalue(q, r.values[i], r.decimals[i])),
                "an ambient value that is no number");
    }
  }
  int last = 1;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const readers::SeriesRow& r = t.rows[i];
    check(r.line > last && r.line <= lines, "a row out of order or outside the file");
    last = r.line;
    if (r.error) {
      check(r.values.empty() && r.decimals.empty(), "a failed row with values");
      check(text(r.error->message), "a row error that is no text", r.error->message);
      continue;
    }
    check(!r.file.empty(), "a row naming no file");
    check(r.values.size() == t.names.size() && r.decimals.size() == t.names.size(),
          "a row with another count of values");
    for (std::size_t k = 0; k < r.values.size(); ++k)
      check(std::isfinite(r.values[k]) && r.decimals[k] >= 0, "a value that is no number");
    for (std::size_t j = 0; j < i; ++j)
      check(t.rows[j].file != r.file, "a file named twice, both taken", r.file);
  }

  // The data sets: every row's file, one in a folder of its own, one named nowhere.
  std::vector<std::string> files;
  // Names from the command line: text, as a shell passes them (a failed row's may not be).
  for (const readers::SeriesRow& r : t.rows) {
    if (files.size() >= 8) break;
    if (!text(r.file)) continue;
    files.push_back(r.file);
    files.push_back("elsewhere/" + finalcomponent(r.file));
  }
  files.push_back("named-nowhere.TVA");
  const readers::SeriesMatch m = readers::matchseries(t, files);
  check(m.data_sets.size() == files.size(), "a data set without its entry");
  std::vector<bool> taken(t.rows.size(), false);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const readers::SeriesMatch::Entry& e = m.data_sets[f];
    check(e.row.has_value() != e.error.has_value(),
          "an entry with both or neither of a row and an error");
    if (e.error) check(text(*e.error), "an entry's error that is no text", *e.error);
    if (t.error) {
      check(e.error.has_value(), "a data set took a row of a failed file");
      continue;
    }
    // The rule, worked out here again.
    std::optional<std::size_t> want;
    for (std::size_t i = 0; i < t.rows.size() && !want; ++i)
      if (t.rows[i].file == files[f]) want = i;
    for (std::size_t i = 0; i < t.rows.size() && !want; ++i)
      if (t.rows[i].file.find('/') == std::string::npos &&
          t.rows[i].file == finalcomponent(files[f]))
        want = i;
    if (want) taken[*want] = true;
    if (want && !t.rows[*want].error) {
      check(e.row == want, "a data set took another row than the rule gives", files[f]);
    } else {
      check(e.error.has_value(), "a data set took a row it should not", files[f]);
    }
  }
  std::size_t untaken = 0;
  for (bool b : taken) untaken += !b;
  check(m.unmatched.size() == (t.error ? 1 : untaken),
        "the rows not taken are not each reported once");
  return 0;
}
