// Completing a line list: the file's values and the options' merged without contradiction, the
// positions checked against the wavelength, and a trial cell fitted where none is given.
#include "readers/line_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "cellrefine/metric.h"
#include "cellrefine/observation.h"
#include "readers/wavelengths.h"
#include "textio/charconv.h"

namespace readers {
namespace {

// The bytes of a title a data set holds: at most 80, cut back to the start of a UTF-8 character
// that would cross them (a Latin-1 title, whose bytes are its letters, is cut at 80).
std::size_t titlecut(const std::string& title) {
  const std::size_t limit = cellrefine::title_length;
  if (title.size() <= limit) return title.size();
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(title[i]) & 0xc0) == 0x80;
  };
  std::size_t start = limit;
  while (start > 0 && limit - start < 3 && continuation(start)) --start;
  const auto lead = static_cast<unsigned char>(title[start]);
  const std::size_t length = lead >= 0xf0 && lead <= 0xf4  ? 4
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                                                           : 1;
  if (start == limit || length <= limit - start || start + length > title.size()) return limit;
  for (std::size_t i = start + 1; i < start + length; ++i)
    if (!continuation(i)) return limit;
  return start;
}

using cellrefine::CrystalSystem;
using cellrefine::UnitCell;

// Relative 1e-6: a value the file writes with its digits and the same value typed on the command
// line agree; a different one does not.
bool same(double a, double b) {
  return std::fabs(a - b) <= 1e-6 * std::max({std::fabs(a), std::fabs(b), 1.0});
}

bool samecell(const UnitCell& x, const UnitCell& y) {
  return same(x.a, y.a) && same(x.b, y.b) && same(x.c, y.c) && same(x.alpha, y.alpha) &&
         same(x.beta, y.beta) && same(x.gamma, y.gamma);
}

// Six significant digits, the way a number is typed.
std::string shortnumber(double x) {
  char buffer[32];
  const auto [end, ec] =
      textio::tochars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("?");
}

std::string celltext(const UnitCell& c) {
  return shortnumber(c.a) + "," + shortnumber(c.b) + "," + shortnumber(c.c) + "," +
         shortnumber(c.alpha) + "," + shortnumber(c.beta) + "," + shortnumber(c.gamma);
}

// The quadratic form of the system's fitted cell terms, in cohenrow's column order.
cellrefine::QuadraticForm formofterms(CrystalSystem system, const double* x) {
  cellrefine::QuadraticForm q;
  switch (system) {
    case CrystalSystem::triclinic:
      q = {x[0], x[1], x[2], x[3], x[4], x[5]};
      break;
    case CrystalSystem::monoclinic:
      q = {x[0], x[1], x[2], 0, x[3], 0};
      break;
    case CrystalSystem::orthorhombic:
      q = {x[0], x[1], x[2], 0, 0, 0};
      break;
    case CrystalSystem::hexagonal:
      q = {x[0], x[0], x[1], 0, 0, x[0]};
      break;
    case CrystalSystem::rhombohedral:
      q = {x[0], x[0], x[0], x[1], x[1], x[1]};
      break;
    case CrystalSystem::tetragonal:
      q = {x[0], x[0], x[1], 0, 0, 0};
      break;
    case CrystalSystem::cubic:
      q = {x[0], x[0], x[0], 0, 0, 0};
      break;
  }
  return q;
}

// The direct cell of Q = A h^2 + ... + F hk: a* = sqrt(A), cos(alpha*) = D / (2 b* c*), and so
// on, then recipcell from the reciprocal side. None when the form is no metric.
std::optional<UnitCell> cellofform(const cellrefine::QuadraticForm& q) {
  if (!(q.A > 0 && q.B > 0 && q.C > 0)) return std::nullopt;
  const double as = std::sqrt(q.A), bs = std::sqrt(q.B), cs = std::sqrt(q.C);
  const double ca = q.D / (2 * bs * cs), cb = q.E / (2 * cs * as), cg = q.F / (2 * as * bs);
  if (!(std::fabs(ca) < 1 && std::fabs(cb) < 1 && std::fabs(cg) < 1)) return std::nullopt;
  if (!(cellrefine::volumesquare(ca, cb, cg) > 0)) return std::nullopt;
  const cellrefine::CellMetric m =
      cellrefine::recipcell(as, bs, cs, std::acos(ca), std::acos(cb), std::acos(cg));
  const double deg = 180.0 / cellrefine::pi();
  UnitCell c{m.cell.a_star,
             m.cell.b_star,
             m.cell.c_star,
             std::acos(m.cell.cos_alpha_star) * deg,
             std::acos(m.cell.cos_beta_star) * deg,
             std::acos(m.cell.cos_gamma_star) * deg};
  if (!(std::isfinite(c.a) && std::isfinite(c.b) && std::isfinite(c.c) && std::isfinite(c.alpha) &&
        std::isfinite(c.beta) && std::isfinite(c.gamma))) {
    return std::nullopt;
  }
  return c;
}

std::string systemname(CrystalSystem system) {
  std::string name = cellrefine::facts(system).name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

struct Fit {
  std::optional<UnitCell> cell;
  double rms = 0;  // of the relative residuals of Q
  std::string why;
};

// Least squares of Q_obs = sum_j row_j x_j, each row divided by Q_obs so that every line counts
// by its relative residual; normal equations of the column-scaled rows, at most six unknowns.
Fit fitcell(CrystalSystem system, const std::vector<IndexedLine>& lines,
            const std::vector<double>& d) {
  Fit fit;
  const int n = cellrefine::facts(system).cell_terms;
  const int count = static_cast<int>(lines.size());
  if (count < n) {
    fit.why = "too few lines for a trial cell (" + std::to_string(count) + " for " +
              std::to_string(n) + " cell terms)";
    return fit;
  }
  std::vector<std::array<double, 6>> rows(lines.size());
  const cellrefine::QuadraticForm none;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    double row[6] = {};
    cellrefine::cohenrow(system, lines[i].h, lines[i].k, lines[i].l, none, row);
    for (int j = 0; j < n; ++j) rows[i][static_cast<std::size_t>(j)] = row[j] * d[i] * d[i];
  }
  std::array<double, 6> scale{};
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (const auto& r : rows) s += r[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(j)];
    scale[static_cast<std::size_t>(j)] = std::sqrt(s);
    if (!(s > 0)) {
      fit.why = "the indices do not fix the cell (one cell term has no line)";
      return fit;
    }
  }
  // [N | b] of the scaled columns; the right-hand side is Q_obs / Q_obs = 1.
  double m[6][7] = {};
  for (const auto& r : rows) {
    for (int j = 0; j < n; ++j) {
      const double uj = r[static_cast<std::size_t>(j)] / scale[static_cast<std::size_t>(j)];
      for (int k = 0; k < n; ++k)
        m[j][k] += uj * r[static_cast<std::size_t>(k)] / scale[static_cast<std::size_t>(k)];
      m[j][n] += uj;
    }
  }
  for (int j = 0; j < n; ++j) {
    int p = j;
    for (int i = j + 1; i < n; ++i) {
      if (std::fabs(m[i][j]) > std::fabs(m[p][j])) p = i;
    }
    // Columns of unit length: a pivot this small means dependent columns.
    if (!(std::fabs(m[p][j]) > 1e-10)) {
      fit.why = "the indices do not fix the cell (the lines leave cell terms undetermined)";
      return fit;
    }
    for (int k = 0; k <= n; ++k) std::swap(m[j][k], m[p][k]);
    for (int i = 0; i < n; ++i) {
      if (i == j) continue;
      const double f = m[i][j] / m[j][j];
      for (int k = j; k <= n; ++k) m[i][k] -= f * m[j][k];
    }
  }
  double x[6] = {};
  for (int j = 0; j < n; ++j) x[j] = m[j][n] / m[j][j] / scale[static_cast<std::size_t>(j)];
  double sum = 0;
  for (const auto& r : rows) {
    double q = 0;
    for (int j = 0; j < n; ++j) q += r[static_cast<std::size_t>(j)] * x[j];
    sum += (q - 1) * (q - 1);
  }
  fit.rms = std::sqrt(sum / count);
  fit.cell = cellofform(formofterms(system, x));
  if (!fit.cell) fit.why = "the lines fit no " + systemname(system) + " cell";
  return fit;
}

// Above this the lines do not belong to one cell of the system: a measured list fits to 1e-4,
// and d read as two-theta, shifted columns or a wrong system miss by tens of percent.
constexpr double fit_limit = 0.01;

std::string percent(double rms) { return shortnumber(rms * 100) + " %"; }

}  // namespace

std::variant<UnitCell, std::string> trialcell(CrystalSystem system,
                                              const std::vector<IndexedLine>& lines,
                                              const std::vector<double>& d) {
  const Fit fit = fitcell(system, lines, d);
  if (!fit.cell) return fit.why;
  if (fit.rms > fit_limit) {
    return "the lines fit no " + systemname(system) + " cell (relative residual of 1/d^2 " +
           percent(fit.rms) + "): a wrong unit, shifted columns or another system?";
  }
  return *fit.cell;
}

std::optional<std::string> fitdoubt(CrystalSystem system, const std::vector<IndexedLine>& lines,
                                    const std::vector<double>& d) {
  const Fit fit = fitcell(system, lines, d);
  const bool judged =
      fit.cell && static_cast<int>(lines.size()) > cellrefine::facts(system).cell_terms;
  if (!judged || !(fit.rms > fit_limit)) return std::nullopt;
  return "the lines fit no " + systemname(system) + " cell (relative residual of 1/d^2 " +
         percent(fit.rms) + "): a wrong unit, shifted columns or another system?";
}

std::optional<std::int32_t> systemcode(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<const char*, 7> names = {"triclinic", "monoclinic",   "orthorhombic",
                                                       "hexagonal", "rhombohedral", "tetragonal",
                                                       "cubic"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lower == names[i] || lower == std::string(1, static_cast<char>('1' + i))) {
      return static_cast<std::int32_t>(i + 1);
    }
  }
  return std::nullopt;
}

std::variant<Completed, CompletionError> complete(const LineList& list,
                                                  const CompletionOptions& options) {
  Completed out;
  out.positions = list.positions;
  out.notes = list.notes;
  const bool d_list = list.positions == Position::d;

  // Each value: the file's, the option's where the file has none; both must agree.
  if (list.wavelength && options.wavelength && !same(*list.wavelength, *options.wavelength)) {
    return CompletionError{0, "--wavelength " + shortnumber(*options.wavelength) +
                                  " contradicts the file's " + shortnumber(*list.wavelength) +
                                  " A"};
  }
  if (list.system_code && options.system_code && *list.system_code != *options.system_code) {
    return CompletionError{0, "--system " + std::to_string(*options.system_code) +
                                  " contradicts the file's " + std::to_string(*list.system_code)};
  }
  if (list.radius && options.radius && !same(*list.radius, *options.radius)) {
    return CompletionError{0, "--radius " + shortnumber(*options.radius) +
                                  " contradicts the file's " + shortnumber(*list.radius) + " mm"};
  }
  if (list.cell && options.cell && !samecell(*list.cell, *options.cell)) {
    return CompletionError{
        0, "--cell " + celltext(*options.cell) + " contradicts the file's " + celltext(*list.cell)};
  }
  const std::optional<std::int32_t> code =
      list.system_code ? list.system_code : options.system_code;
  if (!code) return CompletionError{0, "the file gives no crystal system: give --system"};
  const std::optional<CrystalSystem> system = cellrefine::crystalsystem(*code);
  if (!system)
    return CompletionError{
        0, "crystal system code " + std::to_string(*code) + " is not one of 1 to 7"};
  if (list.lines.empty()) return CompletionError{0, "no indexed lines"};

  std::optional<double> wavelength = list.wavelength ? list.wavelength : options.wavelength;
  if (wavelength && !(*wavelength > 0 && std::isfinite(*wavelength))) {
    return CompletionError{0, "the wavelength " + shortnumber(*wavelength) + " A is not above 0"};
  }
  std::vector<double> d(list.lines.size());
  const double deg = cellrefine::pi() / 180.0;
  if (d_list) {
    double d_min = INFINITY;
    for (const IndexedLine& line : list.lines) {
      if (!(line.position > 0 && std::isfinite(line.position))) {
        return CompletionError{line.source_line,
                               "d = " + shortnumber(line.position) + " A is not above 0"};
      }
      d_min = std::min(d_min, line.position);
    }
    if (wavelength) {
      for (const IndexedLine& line : list.lines) {
        // Bragg: lambda = 2 d sin(theta) <= 2 d.
        if (!(*wavelength < 2 * line.position)) {
          return CompletionError{line.source_line, "d = " + shortnumber(line.position) +
                                                       " A cannot diffract at the wavelength " +
                                                       shortnumber(*wavelength) +
                                                       " A (d must exceed lambda/2)"};
        }
      }
    } else {
      // Any wavelength below 2 d_min gives the same cell when the cell alone is refined.
      wavelength = cuka1 < 2 * d_min * std::sin(75 * deg) ? cuka1 : 2 * d_min * std::sin(60 * deg);
      out.notes.push_back("d-spacings: two-theta formed at a nominal wavelength of " +
                          shortnumber(*wavelength) + " A; only the cell can be refined");
    }
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = list.lines[i].position;
  } else {
    if (!wavelength) return CompletionError{0, "the file gives no wavelength: give --wavelength"};
    for (std::size_t i = 0; i < d.size(); ++i) {
      const IndexedLine& line = list.lines[i];
      if (!(line.position > 0 && line.position < 180)) {
        return CompletionError{line.source_line, "two-theta = " + shortnumber(line.position) +
                                                     " degrees is not inside 0 to 180"};
      }
      d[i] = *wavelength / (2 * std::sin(line.position / 2 * deg));
    }
  }
  for (const IndexedLine& line : list.lines) {
    if (line.h == 0 && line.k == 0 && line.l == 0) {
      return CompletionError{line.source_line, "a line with the indices 0 0 0"};
    }
  }

  cellrefine::DataSet& data = out.data;
  data.wavelength = *wavelength;
  data.system_code = *code;
  out.radius_known = list.radius || options.radius;
  data.goniometer_radius = list.radius ? *list.radius : options.radius ? *options.radius : 0.0;
  data.title.assign(list.title, 0, titlecut(list.title));
  data.title.resize(cellrefine::title_length, ' ');

  const std::optional<UnitCell> cell = list.cell ? list.cell : options.cell;
  if (cell) {
    data.trial_cell = *cell;
    if (std::optional<std::string> doubt = fitdoubt(*system, list.lines, d))
      out.warnings.push_back(*doubt);
  } else {
    const std::variant<UnitCell, std::string> formed = trialcell(*system, list.lines, d);
    if (const std::string* why = std::get_if<std::string>(&formed)) {
      return CompletionError{
          0, "no trial cell given and none formed from the lines: " + *why + "; give --cell"};
    }
    data.trial_cell = std::get<UnitCell>(formed);
    out.trial_cell_formed = true;
    out.notes.push_back("no trial cell given: formed from the lines, " + celltext(data.trial_cell));
  }

  // The library takes any number of lines; the 300 is the data set file's rule alone.
  out.lines = static_cast<int>(list.lines.size());
  data.too_many = false;
  data.reflections.resize(list.lines.size());
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    const IndexedLine& line = list.lines[i];
    cellrefine::Reflection& r = data.reflections[i];
    r.h = line.h;
    r.k = line.k;
    r.l = line.l;
    r.two_theta_obs =
        d_list ? 2 * std::asin(*wavelength / (2 * line.position)) / deg : line.position;
    // d-spacings 1e300 apart share no wavelength: the angle of the largest underflows to 0.
    if (!(r.two_theta_obs > 0 && r.two_theta_obs < 180)) {
      return CompletionError{line.source_line,
                             "d = " + shortnumber(line.position) +
                                 " A gives no two-theta inside 0 to 180 at the wavelength " +
                                 shortnumber(*wavelength) + " A"};
    }
    r.auxiliary = line.sigma.value_or(0.0);
  }
  return out;
}

}  // namespace readers
