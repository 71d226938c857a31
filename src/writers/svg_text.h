// What the two SVG writers (the residual plot, the series plot) share: escaped UTF-8 text, tick
// values, and the width of a text guessed from its letters, for titles that wrap and labels that
// must not overlap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace writers {

// Coordinates to a tenth of a pixel.
std::string px(double v);

// A data range lo..hi shown between the pixels p0 and p1.
struct Axis {
  double lo, hi;
  double p0, p1;
  double map(double v) const { return p0 + (v - lo) * (p1 - p0) / (hi - lo); }
};

// Extends lo..hi to a range worth drawing: never empty, padded by a twentieth on each side.
void padded(double& lo, double& hi, double least);

// A text at x, y and a line from x0, y0 to x1, y1, with the attributes given, appended to out.
void text(std::string& out, double x, double y, const std::string& s, const char* attrs);
void line(std::string& out, double x0, double y0, double x1, double y1, const char* attrs);

// XML text in UTF-8 (a Latin-1 byte read as Latin-1), the five special characters escaped and
// control characters as blanks.
std::string svgescaped(std::string_view text);

// Ticks at round values (1, 2 or 5 times a power of ten) covering lo..hi, about `target` of them
// and no finer than `finest`; `decimals` shows the step (0 to 15).
struct Ticks {
  double first = 0, step = 1, last = 0;
  int decimals = 0;
};
Ticks roundticks(double lo, double hi, int target, double finest = 0);

// The advance of a text in px at `size` px, from the widest advances of the common sans-serif
// faces (DejaVu Sans's, bold when `bold`), so that a guess errs on the wide side.
double textwidth(std::string_view utf8, double size, bool bold);

// The text in at most `most` lines of `room` px at 16 px bold, broken at blanks where it can be
// (inside a word that fills a line alone), the last line ending in an ellipsis when the text goes
// on; none for an empty text.
std::vector<std::string> wrappedtitle(std::string_view text, double room, std::size_t most);

}  // namespace writers
