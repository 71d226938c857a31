// The residual plot, written as plain SVG text: no fonts but the generic sans-serif, no scripts,
// no external references, so that any viewer shows it as written. 800 px wide.
#include "writers/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "cellrefine/corrections.h"
#include "cellrefine/metric.h"
#include "results/quoting.h"
#include "writers/utf8.h"

namespace writers {

namespace {

constexpr double width = 800;
constexpr double left = 90, right = 770;  // plot area in x
constexpr double samples = 240;           // of the correction curve
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using results::cell_names;
using results::CellValue;
using results::DataSetOutcome;
using results::TermValue;

// As typeset.
const char* plotunit(std::size_t j) {
  return j < 3 ? " \u00c5" : j < 6 ? "\u00b0" : " \u00c5\u00b3";
}

std::string num(double v, int decimals) { return results::fixed(v, decimals); }

// A panel's frame, y ticks with their labels and grid, and the rotated y label. scale: the unit
// of the tick labels in degrees (1e-6 for micro-degrees), which the label names.
void yaxis(std::string& out, const Axis& y, const std::string& label, double scale = 1) {
  const Ticks t = roundticks(y.lo / scale, y.hi / scale, 5);
  for (double v = t.first; v <= t.last + t.step / 2; v += t.step) {
    const double at = y.map(v * scale);
    line(out, left, at, right, at, "class=\"grid\"");
    line(out, left - 5, at, left, at, "class=\"tick\"");
    text(out, left - 8, at + 4, num(v, t.decimals), "class=\"ticklabel\" text-anchor=\"end\"");
  }
  const double mid = (y.p0 + y.p1) / 2;
  out += "<text class=\"axislabel\" text-anchor=\"middle\" transform=\"translate(" + px(22) + "," +
         px(mid) + ") rotate(-90)\">" + svgescaped(label) + "</text>\n";
}

void xticks(std::string& out, const Axis& x, double y0, double y1, bool labels) {
  const Ticks t = roundticks(x.lo, x.hi, 8);
  for (double v = t.first; v <= t.last + t.step / 2; v += t.step) {
    const double at = x.map(v);
    line(out, at, y0, at, y1, "class=\"grid\"");
    line(out, at, y1, at, y1 + 5, "class=\"tick\"");
    if (labels)
      text(out, at, y1 + 18, num(v, t.decimals), "class=\"ticklabel\" text-anchor=\"middle\"");
  }
}

void frame(std::string& out, double y0, double y1) {
  out += "<rect class=\"frame\" x=\"" + px(left) + "\" y=\"" + px(y0) + "\" width=\"" +
         px(right - left) + "\" height=\"" + px(y1 - y0) + "\"/>\n";
}

void mark(std::string& out, double x, double y, MarkKind kind, const std::string& label) {
  // The indices ride on every mark, so that a reader of the file finds each line's mark.
  const std::string hkl = " data-hkl=\"" + svgescaped(label) + "\"";
  switch (kind) {
    case MarkKind::line:
      out += "<circle class=\"mark line\"" + hkl + " cx=\"" + px(x) + "\" cy=\"" + px(y) +
             "\" r=\"4\"/>\n";
      return;
    case MarkKind::outlier:
      out += "<rect class=\"mark outlier\"" + hkl + " x=\"" + px(x - 5) + "\" y=\"" + px(y - 5) +
             "\" width=\"10\" height=\"10\"/>\n";
      break;
    case MarkKind::leverage:
      out += "<polygon class=\"mark leverage\"" + hkl + " points=\"" + px(x) + "," + px(y - 6) +
             " " + px(x + 6) + "," + px(y + 5) + " " + px(x - 6) + "," + px(y + 5) + "\"/>\n";
      break;
  }
}

struct Box {
  double x0, y0, x1, y1;
  bool meets(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
  double overlap(const Box& b) const {
    return std::max(0.0, std::min(x1, b.x1) - std::max(x0, b.x0)) *
           std::max(0.0, std::min(y1, b.y1) - std::max(y0, b.y0));
  }
};

// Where each labelled mark's "h k l" goes (the left end of its baseline): the first of the places
// around it, near to far, that meets no other label, no mark and stays in the panel; where none
// does, the place that meets least. Marks are 12 px at most; labels 11 px high.
std::vector<std::pair<double, double>> placelabels(
    const std::vector<std::pair<double, double>>& marks, const std::vector<std::size_t>& labelled,
    const std::vector<std::string>& labels, const Box& panel) {
  constexpr double size = 11, ascent = 0.76 * size, descent = 0.24 * size, gap = 2;
  std::vector<Box> taken;
  for (const auto& [mx, my] : marks)
    taken.push_back({mx - 6 - gap, my - 6 - gap, mx + 6 + gap, my + 6 + gap});
  std::vector<std::pair<double, double>> at;
  for (std::size_t n = 0; n < labelled.size(); ++n) {
    const auto [mx, my] = marks[labelled[n]];
    const double w = textwidth(labels[n], size, false);
    std::vector<std::pair<double, double>> places;
    for (double reach = 0; reach <= 60; reach += 12) {
      for (const double dy : {-(8 + reach), 14 + reach}) {
        places.emplace_back(mx + 8, my + dy);
        places.emplace_back(mx - 8 - w, my + dy);
        places.emplace_back(mx - w / 2, my + dy - (dy < 0 ? 4 : -4));
      }
    }
    std::pair<double, double> best = places.front();
    double least = INFINITY;
    for (const auto& [x, y] : places) {
      const Box b{x - gap, y - ascent - gap, x + w + gap, y + descent + gap};
      if (b.x0 < panel.x0 || b.x1 > panel.x1 || b.y0 < panel.y0 || b.y1 > panel.y1) continue;
      double met = 0;
      for (const Box& t : taken) met += t.overlap(b);
      if (met < least) least = met, best = {x, y};
      if (met == 0) break;
    }
    at.push_back(best);
    taken.push_back({best.first - gap, best.second - ascent - gap, best.first + w + gap,
                     best.second + descent + gap});
  }
  return at;
}

// The unit of the residuals' tick labels, in degrees, and its name: degrees down to steps of a
// millionth, then micro-, nano-, pico- and femto-degrees, so that no label runs to many zeros.
std::pair<double, const char*> residualunit(double span) {
  static constexpr std::pair<double, const char*> units[] = {{1, "\u00b0"},
                                                             {1e-6, "\u00b5\u00b0"},
                                                             {1e-9, "n\u00b0"},
                                                             {1e-12, "p\u00b0"},
                                                             {1e-15, "f\u00b0"}};
  for (const auto& u : units) {
    if (span / u.first >= 2e-5) return u;
  }
  return units[4];
}

}  // namespace

std::string residualplot(const PlotData& plot) {
  double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  bool any = false;
  for (const PlotPoint& p : plot.points) {
    if (std::isnan(p.two_theta) || std::isnan(p.difference)) continue;
    if (!any) {
      xlo = xhi = p.two_theta;
      any = true;
    }
    xlo = std::min(xlo, p.two_theta);
    xhi = std::max(xhi, p.two_theta);
    // A line's bar of +-sigma stays inside the range too.
    ylo = std::min(ylo, p.difference - p.sigma);
    yhi = std::max(yhi, p.difference + p.sigma);
  }
  if (!any) {
    xlo = 0;
    xhi = 180;
  }
  padded(xlo, xhi, 1.0);
  xlo = std::max(xlo, 0.0);
  xhi = std::min(xhi, 180.0);
  // The zero line always shows; the range follows the differences however small, and only a
  // perfect fit (all of them 0) gets a scale of its own.
  padded(ylo, yhi, yhi - ylo > 0 ? 0.0 : 0.002);

  // The title in two lines at most; the heading below it.
  const std::vector<std::string> title = wrappedtitle(plot.title, right - left, 2);
  const double title_end =
      28 + 20 * static_cast<double>(std::max<std::size_t>(title.size(), 1) - 1);
  const double heading_lines = static_cast<double>(plot.heading.size());
  const double top = title_end + 12 + 18 * heading_lines + 14;
  const double res0 = top, res1 = top + 300;
  const double cor0 = res1 + 50, cor1 = cor0 + 140;
  const double height = cor1 + 60;

  std::vector<double> curve;
  double clo = 0, chi = 0;
  const Axis x{xlo, xhi, left, right};
  if (plot.correction) {
    for (int i = 0; i <= samples; ++i) {
      const double tt = xlo + (xhi - xlo) * i / samples;
      const double c = plot.correction(tt);
      curve.push_back(c);
      // Known flat-specimen corrections are infinite at 0 degrees: the range is the finite part.
      if (!std::isfinite(c)) continue;
      clo = std::min(clo, c);
      chi = std::max(chi, c);
    }
  }
  padded(clo, chi, 0.002);

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" +
         px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) + "\">\n";
  out += "<title>" + svgescaped(plot.title) + "</title>\n";
  out +=
      "<style>\n"
      "text { font-family: sans-serif; fill: #222; }\n"
      ".title { font-size: 16px; font-weight: bold; }\n"
      ".heading { font-size: 13px; }\n"
      ".ticklabel { font-size: 12px; }\n"
      ".axislabel { font-size: 13px; }\n"
      ".marklabel { font-size: 11px; fill: #333; }\n"
      ".frame { fill: none; stroke: #444; stroke-width: 1; }\n"
      ".grid { stroke: #ddd; stroke-width: 1; }\n"
      ".tick { stroke: #444; stroke-width: 1; }\n"
      ".zero { stroke: #444; stroke-width: 1.2; stroke-dasharray: 6 4; }\n";
  // The bars' rule only where a line has one, so that an unweighted plot keeps its bytes.
  if (std::any_of(plot.points.begin(), plot.points.end(),
                  [](const PlotPoint& p) { return p.sigma > 0; }))
    out += ".sigma { stroke: #333; stroke-width: 1; }\n";
  out +=
      ".curve { fill: none; stroke: #1f5fa8; stroke-width: 2; }\n"
      ".line { fill: #1f5fa8; }\n"
      ".outlier { fill: #d62728; stroke: #7a0000; stroke-width: 1; }\n"
      ".leverage { fill: #ff9f1c; stroke: #8a5200; stroke-width: 1; }\n"
      "</style>\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + px(width) + "\" height=\"" + px(height) +
         "\" fill=\"white\"/>\n";
  for (std::size_t i = 0; i < title.size(); ++i)
    text(out, left, 28 + 20 * static_cast<double>(i), title[i], "class=\"title\"");
  for (std::size_t i = 0; i < plot.heading.size(); ++i)
    text(out, left, title_end + 18 * static_cast<double>(i + 1), plot.heading[i],
         "class=\"heading\"");

  // Upper panel: the differences.
  const Axis yr{ylo, yhi, res1, res0};
  const auto [scale, unit] = residualunit(yhi - ylo);
  yaxis(out, yr, std::string("2\u03b8 corrected obs \u2212 calc (") + unit + ")", scale);
  xticks(out, x, res0, res1, false);
  line(out, left, yr.map(0), right, yr.map(0), "class=\"zero\"");
  frame(out, res0, res1);
  std::vector<std::pair<double, double>> at;
  std::vector<std::size_t> labelled;
  std::vector<std::string> labels;
  out += "<g class=\"marks\">\n";
  for (const PlotPoint& p : plot.points) {
    if (std::isnan(p.two_theta) || std::isnan(p.difference)) continue;
    at.emplace_back(x.map(p.two_theta), yr.map(p.difference));
    if (p.sigma > 0) {
      line(out, at.back().first, yr.map(p.difference - p.sigma), at.back().first,
           yr.map(p.difference + p.sigma), "class=\"sigma\"");
    }
    mark(out, at.back().first, at.back().second, p.kind, p.label);
    if (p.kind != MarkKind::line) {
      labelled.push_back(at.size() - 1);
      labels.push_back(p.label);
    }
  }
  out += "</g>\n";
  // The outliers' and high-leverage lines' indices, clear of each other and of every mark.
  const std::vector<std::pair<double, double>> places =
      placelabels(at, labelled, labels, {left, res0, right, res1});
  for (std::size_t n = 0; n < places.size(); ++n) {
    text(out, places[n].first, places[n].second, labels[n], "class=\"marklabel\"");
  }
  // Lower panel: the correction added to the observed two-theta.
  const Axis yc{clo, chi, cor1, cor0};
  yaxis(out, yc, "correction (\u00b0)");
  xticks(out, x, cor0, cor1, true);
  line(out, left, yc.map(0), right, yc.map(0), "class=\"zero\"");
  if (!curve.empty()) {
    std::string d;
    bool pen = false;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      if (!std::isfinite(curve[i])) {
        pen = false;
        continue;
      }
      const double tt = xlo + (xhi - xlo) * static_cast<double>(i) / samples;
      d += (pen ? " L" : (d.empty() ? "M" : " M")) + px(x.map(tt)) + "," + px(yc.map(curve[i]));
      pen = true;
    }
    out += "<path class=\"curve\" d=\"" + d + "\"/>\n";
  } else {
    text(out, (left + right) / 2, cor0 + 20, "no correction applied",
         "class=\"ticklabel\" text-anchor=\"middle\"");
  }
  frame(out, cor0, cor1);
  text(out, (left + right) / 2, cor1 + 42, "2\u03b8 (\u00b0)",
       "class=\"axislabel\" text-anchor=\"middle\"");
  // Legend below the axis, at the left, clear of every point.
  {
    const double lx = left + 6, ly = cor1 + 42;
    out += "<g class=\"legend\">\n";
    out += "<circle class=\"line\" cx=\"" + px(lx) + "\" cy=\"" + px(ly - 4) + "\" r=\"4\"/>\n";
    text(out, lx + 8, ly, "line", "class=\"ticklabel\"");
    out += "<rect class=\"outlier\" x=\"" + px(lx + 50) + "\" y=\"" + px(ly - 9) +
           "\" width=\"10\" height=\"10\"/>\n";
    text(out, lx + 64, ly, "outlier", "class=\"ticklabel\"");
    out += "<polygon class=\"leverage\" points=\"" + px(lx + 130) + "," + px(ly - 10) + " " +
           px(lx + 136) + "," + px(ly + 1) + " " + px(lx + 124) + "," + px(ly + 1) + "\"/>\n";
    text(out, lx + 142, ly, "high leverage", "class=\"ticklabel\"");
    out += "</g>\n";
  }

  out += "</svg>\n";
  return out;
}

PlotData plotof(const DataSetOutcome& o) {
  PlotData p;
  p.title = o.title;
  std::string cell;
  for (std::size_t j = 0; j < 7; ++j) {
    const CellValue& c = o.cell[j];
    if (c.held) continue;
    if (!cell.empty()) cell += ", ";
    cell += std::string(j == 6 ? "V" : cell_names[j]) + " = " + results::quoted(c.value, c.esd) +
            plotunit(j);
  }
  p.heading.push_back(cell);
  // The averaged cell is no one fit's: the lines and terms below are its top subset's.
  if (o.averaged && static_cast<std::size_t>(o.averaged->top) < o.averaged->subsets.size()) {
    const results::SubsetOutcome& top =
        o.averaged->subsets[static_cast<std::size_t>(o.averaged->top)];
    p.heading.back() = "averaged cell: " + cell;
    const std::string terms = results::termnames(top.terms);
    p.heading.push_back("lines and terms of the subset of highest weight: " +
                        (terms == "none" ? "the cell alone" : terms) + " (weight " +
                        results::fixeddecimals(top.weight, 3) + ")");
  }
  std::vector<std::string> terms;
  auto term = [&terms](const char* name, const TermValue& t, const char* unit) {
    if (!t.refined && !t.known) return;
    terms.push_back(
        std::string(name) + " " +
        (t.refined ? results::quoted(t.value, t.esd) : results::fixeddecimals(t.value, 4)) + unit +
        (t.refined ? "" : " (known)"));
  };
  term("zero shift", o.zero_shift, "\u00b0");
  term("displacement", o.displacement, " mm");
  term("\u03bc", o.transparency, " /mm");
  // A flat-specimen coefficient of 0 or more has no divergence: the bare coefficient then.
  if (o.flat_coefficient) {
    term("flat-specimen coefficient", o.flat_specimen, " /\u00c5\u00b2");
  } else {
    term("divergence", o.flat_specimen, "\u00b0");
  }
  if (terms.empty()) terms.push_back("cell alone");
  // At most two terms a line: a heading line stays inside 800 px.
  for (std::size_t i = 0; i < terms.size(); i += 2)
    p.heading.push_back(terms[i] + (i + 1 < terms.size() ? ", " + terms[i + 1] : ""));
  p.heading.push_back(o.file + ": " + results::integer(o.lines) + " lines, " +
                      results::integer(o.freedom) +
                      (o.freedom == 1 ? " degree of freedom" : " degrees of freedom"));

  for (const results::LineValue& r : o.reflections) {
    PlotPoint pt;
    pt.two_theta = r.two_theta_obs;
    pt.difference = r.two_theta_corrected - r.two_theta_calc;
    if (std::isnan(r.two_theta_corrected) || std::isnan(r.two_theta_calc)) pt.difference = nan;
    if (r.diagnostics) {
      if (r.diagnostics->outlier) {
        pt.kind = MarkKind::outlier;
      } else if (r.diagnostics->high_leverage) {
        pt.kind = MarkKind::leverage;
      }
    }
    pt.label = results::integer(r.h) + " " + results::integer(r.k) + " " + results::integer(r.l);
    pt.sigma = r.sigma;
    p.points.push_back(std::move(pt));
  }

  const results::CorrectionCurve& c = o.correction;
  if (c.known.applied) {
    const cellrefine::CorrectionSettings s = c.known;
    const double radius = c.radius;
    p.correction = [s, radius](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      return (cellrefine::thetacorr(theta, s, radius) - theta) * 360.0 / cellrefine::pi();
    };
  } else if (c.refined) {
    p.correction = [c](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      double v = c.A + c.B * std::cos(theta) + c.C * std::sin(2.0 * theta);
      if (c.D != 0.0) v += theta > 0.0 ? c.D / std::tan(theta) : nan;
      return v;
    };
  }
  return p;
}

void writeplot(std::ostream& out, const DataSetOutcome& outcome) {
  out << residualplot(plotof(outcome));
}

}  // namespace writers
