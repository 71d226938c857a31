// Reading by format, completion from the page's fields and the lines left out; the refinement and
// the writing are the binding's.
#include "web/engine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <variant>

#include "readers/format_detect.h"
#include "readers/inputs.h"
#include "readers/line_list.h"
#include "readers/wavelengths.h"
#include "textio/charconv.h"
#include "web/binding.h"

namespace web {
namespace {

std::optional<double> number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double v = 0;
  const auto r = textio::fromchars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
    return {};
  return v;
}

std::string usageline(const std::string& option, const std::string& message) {
  return "torvanew: " + option + ": " + message + "\n";
}

// The page's fields for what a format lacks, or the usage error.
std::variant<readers::CompletionOptions, std::string> completion(const Request& r) {
  readers::CompletionOptions o;
  if (!r.wavelength.empty()) {
    if (auto named = readers::namedwavelength(r.wavelength)) {
      o.wavelength = *named;
    } else if (auto v = number(r.wavelength); v && *v > 0) {
      o.wavelength = *v;
    } else {
      return usageline("--wavelength", "'" + r.wavelength +
                                           "' is neither a wavelength in angstrom nor an anode "
                                           "(CuKa1, CuKa, MoKa1, CoKa1, CrKa1, FeKa1, AgKa1)");
    }
  }
  if (!r.system.empty()) {
    o.system_code = readers::systemcode(r.system);
    if (!o.system_code) {
      return usageline(
          "--system",
          "'" + r.system + "' is no crystal system (a name such as cubic, or the code 1 to 7)");
    }
  }
  if (!r.cell.empty()) {
    std::vector<double> v;
    std::string_view rest = r.cell;
    while (true) {
      const std::size_t comma = rest.find(',');
      const auto x = number(rest.substr(0, comma));
      if (!x || *x <= 0)
        return usageline("--cell",
                         "six positive numbers a,b,c,alpha,beta,gamma, not '" + r.cell + "'");
      v.push_back(*x);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (v.size() != 6)
      return usageline("--cell",
                       "six positive numbers a,b,c,alpha,beta,gamma, not '" + r.cell + "'");
    o.cell = cellrefine::UnitCell{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  if (!r.radius.empty()) {
    const auto v = number(r.radius);
    if (!v || *v <= 0)
      return usageline("--radius", "a goniometer radius in mm, not '" + r.radius + "'");
    o.radius = *v;
  }
  return o;
}

}  // namespace

Response refine(const Request& request) {
  Response response;
  const Choices choices{request.terms, request.known};
  std::string usage;
  if (auto u = Run::usage(choices)) usage += *u + "\n";
  std::optional<readers::Format> forced;
  if (!request.format.empty()) {
    forced = readers::formatnamed(request.format);
    if (!forced)
      usage += usageline("--format", "'" + request.format + "' is not tva, table or cif");
  }
  auto options = completion(request);
  if (auto* u = std::get_if<std::string>(&options)) usage += *u;
  if (!usage.empty()) {
    response.status = 2;
    response.usage = usage;
    return response;
  }

  // Read and refined as the command line reads and refines each file: the same reading, the
  // same step from a data set to its outcome.
  readers::ReadingOptions reading;
  reading.format = forced;
  reading.given = std::get<readers::CompletionOptions>(options);
  std::vector<results::InputSet> pending;
  for (const InputFile& f : request.files) {
    for (results::InputSet& in : readers::readinputbytes(f.name, f.bytes, reading))
      pending.push_back(std::move(in));
  }

  Run run(choices);
  for (results::InputSet& p : pending) {
    SetResult set;
    set.name = p.name;
    set.notes = p.notes;
    for (const std::string& w : p.warnings) set.notes.push_back("warning: " + w);
    if (!p.data) {
      run.unreadable(p.name, p.title, p.error);
      set.complaint = p.complaint;
      response.status = 1;
      response.sets.push_back(std::move(set));
      continue;
    }
    // The lines left out, last first, so that each index still names the line as read.
    std::vector<cellrefine::Reflection>& lines = p.data->reflections;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) set.kept.push_back(i);
    std::set<int> out;
    for (const std::string& x : request.excluded) {
      const std::size_t hash = x.rfind('#');
      if (hash == std::string::npos || x.compare(0, hash, p.name) != 0 || hash != p.name.size())
        continue;
      if (const auto i = number(std::string_view(x).substr(hash + 1));
          i && *i >= 0 && *i < static_cast<double>(lines.size())) {
        out.insert(static_cast<int>(*i));
      }
    }
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
      lines.erase(lines.begin() + *it);
      set.kept.erase(set.kept.begin() + *it);
      if (static_cast<std::size_t>(*it) < p.source_lines.size())
        p.source_lines.erase(p.source_lines.begin() + *it);
      if (static_cast<std::size_t>(*it) < p.sigma_given.size())
        p.sigma_given.erase(p.sigma_given.begin() + *it);
    }
    const Run::Shown shown = run.refine(p);
    set.complaint = shown.complaint;
    set.block = shown.block;
    set.plot = shown.plot;
    for (const Run::Line& l : shown.lines) {
      set.lines.push_back({l.fields, l.leverage, l.rstudent, l.outlier, l.high_leverage});
    }
    if (!shown.complaint.empty()) response.status = 1;
    response.sets.push_back(std::move(set));
  }
  response.json = run.json();
  response.cif = run.cif();
  response.report = run.report();
  response.table = run.table();
  response.series_plot = run.seriesplot();
  return response;
}

}  // namespace web
