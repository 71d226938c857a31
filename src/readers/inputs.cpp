// Every input is read whole, with bounds, before its format is judged: detection looks at its
// first lines, and standard input can be read only once.
#include "readers/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "readers/cif_reader.h"
#include "readers/data_set_reader.h"
#include "readers/table_reader.h"
#include "readers/text_lines.h"
#include "textio/charconv.h"
#include "textio/units.h"

namespace readers {
namespace {

// Far beyond any list of lines, short of what memory holds.
constexpr std::size_t max_input_bytes = std::size_t{64} << 20;

struct Bytes {
  std::string bytes;
  std::optional<std::string>
      fault;          // after "FILE:": " cannot be opened: ...", "7: line longer ..."
  std::string error;  // for the outcome
};

// `what` names what the file should have been, for a folder given in its place.
Bytes readbytes(const std::string& name, std::string_view what = "a data set") {
  Bytes out;
  auto failed = [&](std::string fault, std::string error) {
    out.fault = std::move(fault);
    out.error = std::move(error);
    return std::move(out);
  };
  int fd = 0;
  if (name != "-") {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return failed(" is a folder, not " + std::string(what), "a folder, not " + std::string(what));
    }
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      return failed(" cannot be opened: " + why, "cannot be opened: " + why);
    }
  }
  // Read with bounds: a device or an endless stream (a link to /dev/zero) ends at the line that
  // outgrows the reader's limit, not in exhausted memory.
  std::size_t line_start = 0;
  int lines = 1;
  // A data set's file is a few kilobytes: a small chunk keeps a short run's stack small.
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      if (fd != 0) ::close(fd);
      return failed(" cannot be read: " + why, "cannot be read: " + why);
    }
    if (n == 0) break;
    const std::size_t from = out.bytes.size();
    out.bytes.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t i = out.bytes.find('\n', from); i != std::string::npos;
         i = out.bytes.find('\n', i + 1)) {
      line_start = i + 1;
      ++lines;
    }
    if (out.bytes.size() - line_start > textio::max_line_length) {
      if (fd != 0) ::close(fd);
      const std::string line = std::to_string(lines);
      return failed(line + ": line longer than 1 MiB", "line " + line + ": line longer than 1 MiB");
    }
    if (out.bytes.size() > max_input_bytes) {
      if (fd != 0) ::close(fd);
      return failed(" larger than 64 MiB, not a data set", "larger than 64 MiB, not a data set");
    }
  }
  if (fd != 0) ::close(fd);
  return out;
}

// As the line lists compare a typed value with the file's: relative 1e-6.
bool same(double a, double b) {
  return std::fabs(a - b) <= 1e-6 * std::max({std::fabs(a), std::fabs(b), 1.0});
}

std::string shortnumber(double x) {
  char buffer[32];
  const auto [end, ec] =
      textio::tochars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("?");
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A data set file holds every value: an option may repeat one, not change it.
std::optional<std::string> contradiction(const cellrefine::DataSet& d,
                                         const readers::CompletionOptions& g) {
  if (g.wavelength && !same(*g.wavelength, d.wavelength)) {
    return "--wavelength " + shortnumber(*g.wavelength) + " contradicts the file's " +
           shortnumber(d.wavelength) + " A";
  }
  if (g.system_code && *g.system_code != d.system_code) {
    return "--system " + std::to_string(*g.system_code) + " contradicts the file's " +
           std::to_string(d.system_code);
  }
  if (g.radius && !same(*g.radius, d.goniometer_radius)) {
    return "--radius " + shortnumber(*g.radius) + " contradicts the file's " +
           shortnumber(d.goniometer_radius) + " mm";
  }
  if (g.cell) {
    const cellrefine::UnitCell& x = *g.cell;
    const cellrefine::UnitCell& y = d.trial_cell;
    if (!(same(x.a, y.a) && same(x.b, y.b) && same(x.c, y.c) && same(x.alpha, y.alpha) &&
          same(x.beta, y.beta) && same(x.gamma, y.gamma))) {
      return "--cell " + shortnumber(x.a) + "," + shortnumber(x.b) + "," + shortnumber(x.c) + "," +
             shortnumber(x.alpha) + "," + shortnumber(x.beta) + "," + shortnumber(x.gamma) +
             " contradicts the file's " + shortnumber(y.a) + "," + shortnumber(y.b) + "," +
             shortnumber(y.c) + "," + shortnumber(y.alpha) + "," + shortnumber(y.beta) + "," +
             shortnumber(y.gamma);
    }
  }
  return std::nullopt;
}

// A data set file's lines judged as a line list's are: a wrong unit or shifted columns refine to
// a cell as well, but one that no cell of the system fits. Data the checks will refuse are left
// to them.
std::optional<std::string> doubt(const cellrefine::DataSet& data) {
  const std::optional<cellrefine::CrystalSystem> system =
      cellrefine::crystalsystem(data.system_code);
  if (!system || !(data.wavelength > 0 && std::isfinite(data.wavelength))) return std::nullopt;
  std::vector<readers::IndexedLine> lines;
  std::vector<double> d;
  lines.reserve(data.reflections.size());
  d.reserve(data.reflections.size());
  const double deg = std::atan(1.0) / 45;
  for (const cellrefine::Reflection& r : data.reflections) {
    if (!(r.two_theta_obs > 0 && r.two_theta_obs < 180)) return std::nullopt;
    if (r.h == 0 && r.k == 0 && r.l == 0) return std::nullopt;
    lines.push_back({r.h, r.k, r.l, r.two_theta_obs, std::nullopt, 0});
    d.push_back(data.wavelength / (2 * std::sin(r.two_theta_obs / 2 * deg)));
  }
  return readers::fitdoubt(*system, lines, d);
}

InputSet datasetfile(const std::string& name, const std::string& bytes,
                     const ReadingOptions& options) {
  InputSet set;
  set.name = name;
  const std::string shown = shownname(name);
  const std::unique_ptr<readers::ReadDataSet> read = readers::readdataset(bytes, true);
  if (const std::optional<readers::ReadError>& e = read->error) {
    const std::string line = std::to_string(e->line);
    set.complaint = shown + ":" + line + ": " + e->what;
    set.error = "line " + line + ": " + e->what;
    if (e->line > 1) set.title = read->data.title;
    return set;
  }
  set.title = read->data.title;
  if (const auto why = contradiction(read->data, options.given)) {
    set.complaint = shown + ": " + *why;
    set.error = *why;
    return set;
  }
  if (std::optional<std::string> why = doubt(read->data)) set.warnings.push_back(*why);
  set.source_lines = read->reflection_lines;
  set.sigma_given = read->fifth_given;
  set.data = std::move(read->data);
  return set;
}

std::string where(const std::string& name, int line) {
  return line > 0 ? name + ":" + std::to_string(line) : name;
}

// The name a reader gave a data set, with standard input's name as the outcome carries it.
std::string setname(const std::string& name, const std::string& given) {
  const std::string shown = shownname(name);
  if (name == "-" && given.rfind(shown, 0) == 0) return "-" + given.substr(shown.size());
  return given;
}

InputSet linelist(const std::string& name, const readers::LineList& list,
                  const ReadingOptions& options) {
  InputSet set;
  set.name = setname(name, list.name);
  set.title = list.title;
  const std::variant<readers::Completed, readers::CompletionError> done =
      readers::complete(list, options.given);
  if (const auto* e = std::get_if<readers::CompletionError>(&done)) {
    const std::string shown = list.name;
    set.complaint = where(shown, e->line) + ": " + e->what;
    set.error = e->line > 0 ? "line " + std::to_string(e->line) + ": " + e->what : e->what;
    return set;
  }
  const readers::Completed& c = std::get<readers::Completed>(done);
  set.data = c.data;
  set.line_list = true;
  set.d_spacings = c.positions == readers::Position::d;
  set.radius_known = c.radius_known;
  if (!list.ignored_columns.empty()) {
    std::string columns;
    for (const std::string& column : list.ignored_columns)
      columns += (columns.empty() ? "" : ", ") + column;
    set.notes.push_back("not read: " + columns);
  }
  set.notes.insert(set.notes.end(), c.notes.begin(), c.notes.end());
  set.warnings = c.warnings;
  for (const readers::IndexedLine& line : list.lines) {
    set.source_lines.push_back(line.source_line);
    set.sigma_given.push_back(line.sigma.has_value());
  }
  return set;
}

}  // namespace

std::vector<InputSet> readinput(const std::string& name, const ReadingOptions& options) {
  const std::string shown = shownname(name);
  Bytes in = readbytes(name);
  if (in.fault) {
    InputSet set;
    set.name = name;
    set.complaint = shown + ":" + *in.fault;
    set.error = in.error;
    return {set};
  }
  return readinputbytes(name, in.bytes, options);
}

std::vector<InputSet> readinputbytes(const std::string& name, const std::string& bytes,
                                     const ReadingOptions& options) {
  const std::string shown = shownname(name);
  // Content that looks like no format is taken for a data set file, the command line's first
  // format, so that its reader says what is wrong with it.
  const readers::Format format = options.format
                                     ? *options.format
                                     : readers::detectformat(bytes).value_or(readers::Format::tva);
  if (format == readers::Format::tva) {
    // Moved, not copied as a list of one would be: the data set is a few pages.
    std::vector<InputSet> one;
    one.push_back(datasetfile(name, bytes, options));
    return one;
  }
  const readers::ReadResult r = format == readers::Format::cif ? readers::readcif(bytes, shown)
                                                               : readers::readtable(bytes, shown);
  std::vector<InputSet> out;
  for (const readers::ListError& e : r.errors) {
    InputSet set;
    set.name = setname(name, e.name);
    set.complaint = where(e.name, e.line) + ": " + e.what;
    set.error = e.line > 0 ? "line " + std::to_string(e.line) + ": " + e.what : e.what;
    out.push_back(std::move(set));
  }
  for (const readers::LineList& list : r.sets) out.push_back(linelist(name, list, options));
  if (out.empty()) {
    InputSet set;
    set.name = name;
    set.complaint = shown + ": no data block with a loop of indexed lines";
    set.error = "no data block with a loop of indexed lines";
    out.push_back(std::move(set));
  }
  for (InputSet& set : out) set.title = trimmed(set.title);
  return out;
}

NameList readnames(const std::string& file) {
  NameList out;
  Bytes in = readbytes(file, "a list of data set names");
  if (in.fault) {
    out.complaint = shownname(file) + ":" + *in.fault;
    return out;
  }
  std::size_t start = 0;
  int line = 1;
  for (; start < in.bytes.size(); ++line) {
    std::size_t end = in.bytes.find('\n', start);
    if (end == std::string::npos) end = in.bytes.size();
    std::string name = in.bytes.substr(start, end - start);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    // A name goes to the file system and into every message: a control character (a NUL would
    // cut it to another file's name) is the list's fault, not a name.
    for (const char c : name) {
      if (control(c)) {
        out.names.clear();
        out.complaint = shownname(file) + ":" + std::to_string(line) +
                        ": a control character (byte " + hexbyte(c) + ") in a name";
        return out;
      }
    }
    if (!name.empty()) out.names.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

}  // namespace readers
