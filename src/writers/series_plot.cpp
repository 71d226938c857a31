// The series plot as plain SVG text, like the residual plot: generic sans-serif, no scripts, no
// external references. 800 px wide; the panels share the x axis, labelled under the last.
#include "writers/series_plot.h"

#include <algorithm>
#include <cmath>

#include "results/quoting.h"
#include "writers/svg_text.h"

namespace writers {

namespace {

constexpr double width = 800;
constexpr double left = 110, right = 770;  // plot area in x
// The picture's height follows the number of panels: three take 3 * 170 + 2 * 28 = 566 px between
// top and bottom.
constexpr double panel_height = 170, panel_gap = 28;
// A step lost in the rounding of a huge value would never reach the last tick.
constexpr int max_ticks = 40;
constexpr double title_line = 20;  // px from one title line to the next

// Indexed like SeriesPoint::cell and parameter_names, so the three must keep one order, with the
// volume at 6.
const char* const axis_labels[7] = {"a (\u00c5)",      "b (\u00c5)",      "c (\u00c5)",
                                    "\u03b1 (\u00b0)", "\u03b2 (\u00b0)", "\u03b3 (\u00b0)",
                                    "V (\u00c5\u00b3)"};
const char* const parameter_names[7] = {"a", "b", "c", "alpha", "beta", "gamma", "volume"};

// Tick labels with the ASCII hyphen-minus, as every number the program writes; never "-0.0".
std::string num(double v, int decimals) { return results::fixed(v, decimals); }

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Places the points on x, picks the panels, fixes the layout from the title and heading lines,
// then draws panel by panel into one string that reaches the stream in a single write.
void writeseriesplot(std::ostream& os, const SeriesPlot& plot) {
  const bool order = plot.x_name.empty();
  // Where each point goes on x; none: left out.
  std::vector<std::optional<double>> xs;
  std::size_t failed = 0, without = 0;
  for (std::size_t i = 0; i < plot.points.size(); ++i) {
    const SeriesPoint& p = plot.points[i];
    // By order, a data set keeps its place even when an earlier one failed: with the second of
    // three left out, the marks stand at 1 and 3.
    std::optional<double> x = order ? std::optional<double>(static_cast<double>(i + 1)) : p.x;
    if (x && !std::isfinite(*x)) x.reset();
    // Failure is tested first, so a failed point without x counts once, and the number shown can
    // be had by subtraction.
    if (!p.ok) {
      ++failed;
      x.reset();
    } else if (!x) {
      ++without;
    }
    // An entry is added for left-out points too, since xs and plot.points are read with the same
    // index below.
    xs.push_back(x);
  }

  // One shown point with the parameter free is enough for a panel; points left out have no say.
  std::vector<int> panels;
  for (int k = 0; k < 6; ++k)
    for (std::size_t i = 0; i < plot.points.size(); ++i)
      if (xs[i] && !plot.points[i].cell[k].held) {
        panels.push_back(k);
        break;
      }
  // The volume panel is unconditional, so panels is never empty and the layout below has at least
  // one to place.
  panels.push_back(6);

  double xlo = 0, xhi = 0;
  bool any = false;
  for (const std::optional<double>& x : xs) {
    if (!x) continue;
    xlo = any ? std::min(xlo, *x) : *x;
    xhi = any ? std::max(xhi, *x) : *x;
    any = true;
  }
  if (!any) xlo = 0, xhi = order ? static_cast<double>(plot.points.size()) + 1 : 1;
  // The least width keeps Axis::map from dividing by zero when the points share one x. A single
  // data set at 1 becomes 0 to 2, then -0.1 to 2.1 with the padding.
  padded(xlo, xhi, order ? 2.0 : std::max(std::abs(xlo) * 1e-9, 1e-12));

  std::vector<std::string> heading;
  const std::size_t shown = plot.points.size() - failed - without;
  std::string counts =
      plural(plot.points.size(), "data set", "data sets") + ": " + std::to_string(shown) + " shown";
  if (failed) counts += ", " + std::to_string(failed) + " failed (left out)";
  // By order each refined point has an x, so this count stays zero and the empty x_name is never
  // printed.
  if (without) counts += ", " + std::to_string(without) + " without " + plot.x_name + " (left out)";
  heading.push_back(counts);
  heading.push_back("bars: \u00b11 esd (within the mark where none shows)");

  const std::vector<std::string> title = wrappedtitle(plot.title, right - left, 2);
  // Baseline of the last title line: 28 for one line, 48 for two. An empty title counts as one
  // line, as size() - 1 would wrap around on an unsigned zero.
  const double title_end =
      28 + title_line * static_cast<double>(std::max<std::size_t>(title.size(), 1) - 1);
  const double top = title_end + 12 + 18 * static_cast<double>(heading.size()) + 14;
  const double n_panels = static_cast<double>(panels.size());
  const double bottom = top + n_panels * panel_height + (n_panels - 1) * panel_gap;
  const double height = bottom + 60;
  const Axis x{xlo, xhi, left, right};
  // By order the step is at least 1, so no tick falls between two data sets.
  const Ticks xt = roundticks(xlo, xhi, 8, order ? 1.0 : 0.0);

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
      ".frame { fill: none; stroke: #444; stroke-width: 1; }\n"
      ".grid { stroke: #ddd; stroke-width: 1; }\n"
      ".tick { stroke: #444; stroke-width: 1; }\n"
      ".esd { fill: none; stroke: #1f5fa8; stroke-width: 1; }\n"
      ".point { fill: #1f5fa8; }\n"
      "</style>\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + px(width) + "\" height=\"" + px(height) +
         "\" fill=\"white\"/>\n";
  for (std::size_t i = 0; i < title.size(); ++i)
    text(out, left, 28 + title_line * static_cast<double>(i), title[i], "class=\"title\"");
  for (std::size_t i = 0; i < heading.size(); ++i)
    text(out, left, title_end + 18 * static_cast<double>(i + 1), heading[i], "class=\"heading\"");

  for (std::size_t n = 0; n < panels.size(); ++n) {
    const int k = panels[n];
    const double y0 = top + static_cast<double>(n) * (panel_height + panel_gap),
                 y1 = y0 + panel_height;
    double ylo = 0, yhi = 0;
    bool seen = false;
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
      if (!xs[i]) continue;
      const SeriesParameter& p = plot.points[i].cell[k];
      // The range takes in the ends of the bars, not just the values; an esd that is not finite
      // counts as zero here and gets no bar below.
      const double e = std::isfinite(p.esd) ? std::abs(p.esd) : 0;
      if (!std::isfinite(p.value)) continue;
      ylo = seen ? std::min(ylo, p.value - e) : p.value - e;
      yhi = seen ? std::max(yhi, p.value + e) : p.value + e;
      seen = true;
    }
    if (!seen) ylo = 0, yhi = 1;
    // An unchanging parameter still gets a scale, a billionth of its value.
    padded(ylo, yhi, std::max(std::abs(ylo + yhi) / 2 * 1e-9, 1e-12));
    // The pixels are given bottom first because y grows downwards in SVG: ylo lands on y1, the
    // lower edge.
    const Axis y{ylo, yhi, y1, y0};

    out += "<g class=\"panel\" data-parameter=\"" + std::string(parameter_names[k]) + "\">\n";
    const Ticks yt = roundticks(ylo, yhi, 5, 0);
    // Half a step of slack keeps the last tick despite rounding. When roundticks finds no step it
    // returns first 0, step 1, last -1, and 0 <= -0.5 fails at once, so nothing is drawn.
    for (int i = 0; i < max_ticks && yt.first + i * yt.step <= yt.last + yt.step / 2; ++i) {
      const double v = yt.first + i * yt.step;
      const double at = y.map(v);
      line(out, left, at, right, at, "class=\"grid\"");
      line(out, left - 5, at, left, at, "class=\"tick\"");
      text(out, left - 8, at + 4, num(v, yt.decimals), "class=\"ticklabel\" text-anchor=\"end\"");
    }
    out += "<text class=\"axislabel\" text-anchor=\"middle\" transform=\"translate(" + px(22) +
           "," + px((y0 + y1) / 2) + ") rotate(-90)\">" + svgescaped(axis_labels[k]) + "</text>\n";
    for (int i = 0; i < max_ticks && xt.first + i * xt.step <= xt.last + xt.step / 2; ++i) {
      const double v = xt.first + i * xt.step;
      const double at = x.map(v);
      // The vertical grid is repeated in each panel at the same x, so a data set can be followed
      // from one panel to the next.
      line(out, at, y0, at, y1, "class=\"grid\"");
      line(out, at, y1, at, y1 + 5, "class=\"tick\"");
      if (n + 1 == panels.size())
        text(out, at, y1 + 18, num(v, xt.decimals), "class=\"ticklabel\" text-anchor=\"middle\"");
    }
    out += "<rect class=\"frame\" x=\"" + px(left) + "\" y=\"" + px(y0) + "\" width=\"" +
           px(right - left) + "\" height=\"" + px(y1 - y0) + "\"/>\n";
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
      if (!xs[i]) continue;
      // A point held here is drawn as well when another data set left this parameter free.
      const SeriesParameter& p = plot.points[i].cell[k];
      if (!std::isfinite(p.value)) continue;
      const double cx = x.map(*xs[i]), cy = y.map(p.value);
      if (std::isfinite(p.esd) && p.esd > 0) {
        const double lo = y.map(p.value - p.esd), hi = y.map(p.value + p.esd);
        // One path: the upright from lo to hi, then a cap 6 px wide at either end.
        out += "<path class=\"esd\" d=\"M" + px(cx) + "," + px(lo) + " V" + px(hi) + " M" +
               px(cx - 3) + "," + px(lo) + " H" + px(cx + 3) + " M" + px(cx - 3) + "," + px(hi) +
               " H" + px(cx + 3) + "\"/>\n";
      }
      // Drawn after the bar and so over it: a bar reaching less than 3.5 px from the value is
      // hidden, as the heading says.
      out += "<circle class=\"point\" data-file=\"" + svgescaped(plot.points[i].label) +
             "\" cx=\"" + px(cx) + "\" cy=\"" + px(cy) + "\" r=\"3.5\"/>\n";
    }
    out += "</g>\n";
  }
  const std::string xlabel = order                  ? std::string("data set (order refined)")
                             : plot.x_label.empty() ? plot.x_name
                                                    : plot.x_label;
  text(out, (left + right) / 2, bottom + 42, xlabel, "class=\"axislabel\" text-anchor=\"middle\"");
  out += "</svg>\n";
  os << out;
}

}  // namespace writers
