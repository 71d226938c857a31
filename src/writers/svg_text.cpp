#include "writers/svg_text.h"

#include <algorithm>
#include <cmath>

#include "results/quoting.h"
#include "writers/utf8.h"

namespace writers {
namespace {

// The advance of one glyph in em: DejaVu Sans Bold's widest of each group (the book face is
// narrower throughout); anything beyond ASCII as wide as the widest.
double advance(std::string_view glyph) {
  if (glyph.size() > 1) return 1.09375;
  const char c = glyph[0];
  if (std::string_view(" iljI!.,:;'|").find(c) != std::string_view::npos) return 0.375;
  if (std::string_view("ftr()[]-/\\\"*").find(c) != std::string_view::npos) return 0.5;
  if (std::string_view("mwMW@%").find(c) != std::string_view::npos) return 1.09375;
  if ((c >= 'A' && c <= 'Z') || c == '&' || c == '#') return 0.875;
  return 0.71875;  // digits and the other lower-case letters
}

// The book face's advances in em, digits 0.636, a blank 0.318, a hyphen 0.361, other letters at
// most 0.65 but m, w and the capitals.
double bookadvance(std::string_view glyph) {
  if (glyph.size() > 1) return 1.0;
  const char c = glyph[0];
  if (c == ' ') return 0.318;
  if (c == '-') return 0.361;
  if (c >= '0' && c <= '9') return 0.636;
  if (std::string_view("mwMW@%").find(c) != std::string_view::npos) return 1.0;
  if ((c >= 'A' && c <= 'Z') || c == '&' || c == '#') return 0.8;
  return 0.65;
}

std::vector<std::string_view> glyphs(const std::string& s) {
  std::vector<std::string_view> g;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    g.push_back(std::string_view(s).substr(i, n));
    i += n;
  }
  return g;
}

}  // namespace

std::string svgescaped(std::string_view text) {
  std::string out;
  for (char c : asutf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters have no place in XML 1.0 text.
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

Ticks roundticks(double lo, double hi, int target, double finest) {
  Ticks t;
  const double raw = std::max((hi - lo) / std::max(target, 1), finest);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  t.step = 10 * power;
  for (double s : {1.0, 2.0, 5.0, 10.0})
    if (s * power >= raw) {
      t.step = s * power;
      break;
    }
  // A range that is infinite, or wider than the doubles hold, has no round step: no tick.
  if (!std::isfinite(t.step) || !(t.step > 0)) return {0, 1, -1, 0};
  t.first = std::ceil(lo / t.step - 1e-9) * t.step;
  t.last = std::floor(hi / t.step + 1e-9) * t.step;
  t.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(t.step) + 1e-9)), 0, 15);
  return t;
}

double textwidth(std::string_view utf8, double size, bool bold) {
  double w = 0;
  // The text held here: the glyphs are views into it, and a temporary would be gone before the
  // loop.
  const std::string text = asutf8(utf8);
  for (std::string_view g : glyphs(text)) w += bold ? advance(g) : bookadvance(g);
  return w * size;
}

std::vector<std::string> wrappedtitle(std::string_view text, double room, std::size_t most) {
  const std::string s = asutf8(text);
  const std::vector<std::string_view> g = glyphs(s);
  const double size = 16;
  auto width = [&](std::string_view glyph) { return advance(glyph) * size; };
  auto join = [&](std::size_t from, std::size_t to) {
    std::string line;
    for (std::size_t k = from; k < to; ++k) line += g[k];
    return line;
  };
  const double ellipsis = width("\u2026");
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (lines.size() < most) {
    while (i < g.size() && g[i] == " ") ++i;
    if (i == g.size()) break;
    double w = 0;
    std::size_t j = i, blank = i;
    for (; j < g.size() && w + width(g[j]) <= room; ++j) {
      if (g[j] == " ") blank = j;
      w += width(g[j]);
    }
    if (j == g.size()) {
      lines.push_back(join(i, j));
      break;
    }
    if (lines.size() + 1 == most) {
      while (j > i && (w + ellipsis > room || g[j - 1] == " ")) w -= width(g[--j]);
      lines.push_back(join(i, j) + "\u2026");
      break;
    }
    const std::size_t end = blank > i ? blank : std::max(j, i + 1);
    lines.push_back(join(i, end));
    i = end;
  }
  return lines;
}

std::string px(double v) { return results::fixed(v, 1); }

// Extends lo..hi to a range worth drawing: never empty, padded by a twentieth on each side.
void padded(double& lo, double& hi, double least) {
  if (!(hi - lo > least)) {
    const double mid = (lo + hi) / 2;
    lo = mid - least / 2;
    hi = mid + least / 2;
  }
  const double pad = (hi - lo) / 20;
  lo -= pad;
  hi += pad;
}

void text(std::string& out, double x, double y, const std::string& s, const char* attrs) {
  out +=
      "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" " + attrs + ">" + svgescaped(s) + "</text>\n";
}

void line(std::string& out, double x0, double y0, double x1, double y1, const char* attrs) {
  out += "<line x1=\"" + px(x0) + "\" y1=\"" + px(y0) + "\" x2=\"" + px(x1) + "\" y2=\"" + px(y1) +
         "\" " + attrs + "/>\n";
}

}  // namespace writers
