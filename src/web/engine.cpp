// Reading by format, completion from the page's fields and the lines left out; the refinement and
// the writing are the binding's.
#include "web/engine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <variant>

#include "readers/cif_reader.h"
#include "readers/format_detect.h"
#include "readers/line_list.h"
#include "readers/table_reader.h"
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

struct Pending {
  std::string name;
  std::optional<cellrefine::DataSet> data;
  std::string title;
  std::string error;      // as the JSON has it
  std::string complaint;  // as standard error has it
  std::vector<std::string> notes;
  readers::Position positions = readers::Position::two_theta;
  bool radius_known = true;
};

bool listed(const std::string& list, std::string_view word) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos)
      item = item.substr(0, eq);
    if (item == word) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// What a line list cannot give for the choices, as the error of its data set; empty when none.
// A list of d has no angle, so no error term and no known correction of an angle applies; without
// a radius the displacement has no length (the averaged and automatic modes may refine it).
std::string unfit(const Pending& p, const Request& r) {
  const bool cell_alone = r.terms == "none" && r.known.empty();
  if (p.positions == readers::Position::d && !cell_alone) {
    return "a list of d has no angle: only the cell alone can be refined (--terms none)";
  }
  const bool may_refine =
      r.known.empty() && (r.terms.empty() || r.terms == "average" || r.terms == "auto");
  if (!p.radius_known &&
      (may_refine || listed(r.terms, "displacement") || listed(r.known, "displacement"))) {
    return "no goniometer radius: the displacement is a length in mm; give the radius (--radius) "
           "or "
           "choose terms without the displacement";
  }
  return "";
}

void readfile(const InputFile& f, std::optional<readers::Format> forced,
              const readers::CompletionOptions& options, std::vector<Pending>& out) {
  const std::optional<readers::Format> format = forced ? forced : readers::detectformat(f.bytes);
  if (!format) {
    out.push_back({f.name,
                   std::nullopt,
                   "",
                   "not a data set file, a table or a CIF",
                   f.name + ": not a data set file, a table or a CIF",
                   {}});
    return;
  }
  if (*format == readers::Format::tva) {
    FileRead r = readdatasetfile(f.bytes);
    if (!r.data) {
      const std::string line = std::to_string(r.line);
      out.push_back({f.name,
                     std::nullopt,
                     r.title,
                     "line " + line + ": " + r.what,
                     f.name + ":" + line + ": " + r.what,
                     {}});
    } else {
      out.push_back({f.name, std::move(r.data), "", "", "", {}});
    }
    return;
  }
  const readers::ReadResult read = *format == readers::Format::table
                                       ? readers::readtable(f.bytes, f.name)
                                       : readers::readcif(f.bytes, f.name);
  for (const readers::ListError& e : read.errors) {
    const std::string at = e.line > 0 ? ":" + std::to_string(e.line) : "";
    out.push_back({e.name,
                   std::nullopt,
                   "",
                   (e.line > 0 ? "line " + std::to_string(e.line) + ": " : "") + e.what,
                   e.name + at + ": " + e.what,
                   {}});
  }
  for (const readers::LineList& list : read.sets) {
    auto done = readers::complete(list, options);
    if (auto* e = std::get_if<readers::CompletionError>(&done)) {
      const std::string at = e->line > 0 ? ":" + std::to_string(e->line) : "";
      out.push_back({list.name,
                     std::nullopt,
                     list.title,
                     (e->line > 0 ? "line " + std::to_string(e->line) + ": " : "") + e->what,
                     list.name + at + ": " + e->what,
                     {}});
      continue;
    }
    readers::Completed& c = std::get<readers::Completed>(done);
    Pending p{list.name, std::move(c.data), "", "", "", c.notes, c.positions, c.radius_known};
    for (const std::string& w : c.warnings) p.notes.push_back("warning: " + w);
    out.push_back(std::move(p));
  }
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

  std::vector<Pending> pending;
  for (const InputFile& f : request.files) {
    readfile(f, forced, std::get<readers::CompletionOptions>(options), pending);
  }

  Run run(choices);
  for (Pending& p : pending) {
    SetResult set;
    set.name = p.name;
    set.notes = p.notes;
    if (p.data) {
      if (const std::string why = unfit(p, request); !why.empty()) {
        p.title = p.data->title;
        p.data.reset();
        p.error = why;
        p.complaint = p.name + ": " + why;
      }
    }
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
    }
    const Run::Shown shown = run.refine(p.name, *p.data);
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
