/*
 * Checks the residual plot by searching its SVG text, and the rounding of axis ticks by numbers.
 * The drawing tests build a PlotData by hand, pass it to residualplot and count the class names,
 * labels and escaped text that come back. One uses an ordinary set of lines with a correction
 * curve, the other a perfect fit with repeated and undefined points. Nothing is rendered, so the
 * class names in the SVG are part of what these tests fix.
 */
#include "cli/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fp_traps.h"

namespace cli {
namespace {

// The search resumes one character after each hit, so overlapping hits count as well.
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(RoundTicks, StepsOfOneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double lo, hi;
    int target;
    double first, step, last;
    int decimals;
  };
  // The raw step is the range over the target, taken up to the next 1, 2 or 5 times a power of
  // ten: 130/8 = 16.25 becomes 20. First and last are the outermost multiples of the step inside
  // the range, so 10 to 110 has ticks from 20 to 100.
  const Case cases[] = {
      {0, 1, 5, 0, 0.2, 1, 1},                  // 1/5 = 0.2 exactly
      {20, 150, 8, 20, 20, 140, 0},             // 16.25 -> 20
      {-0.0123, 0.0456, 5, 0, 0.02, 0.04, 2},   // 0.0116 -> 0.02; first tick 0, not -0.02
      {17.3, 17.9, 8, 17.3, 0.1, 17.9, 1},      // 0.075 -> 0.1, ten times the power; ends are ticks
      {-3.7, -1.2, 5, -3.5, 0.5, -1.5, 1},      // negative range
      {10, 110, 5, 20, 20, 100, 0},             // exactly 20: not pushed to 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    const Ticks t = roundticks(c.lo, c.hi, c.target);
    EXPECT_NEAR(t.first, c.first, 1e-12);
    EXPECT_NEAR(t.step, c.step, 1e-12);
    EXPECT_NEAR(t.last, c.last, 1e-12);
    EXPECT_EQ(t.decimals, c.decimals);
  }
}

PlotData sample() {
  PlotData p;
  p.title = "Halite & <friends> \"measured\" \xe9t\xe9\x01x";
  p.heading = {"a = 5.64120(4) \u00c5"};
  p.points = {{27.3, 0.003, MarkKind::line, "1 1 1"},
              {31.7, -0.004, MarkKind::line, "2 0 0"},
              {45.4, 0.041, MarkKind::outlier, "2 2 0"},
              {56.4, -0.001, MarkKind::leverage, "3 1 1"},
              {66.2, 0.0, MarkKind::line, "2 2 2"}};
  // The argument is two-theta in degrees; pi/360 halves it and turns it into radians. At 60 this
  // is -0.01 + 0.02 cos(30 deg) = 0.0073.
  p.correction = [](double tt) { return -0.01 + 0.02 * std::cos(tt * M_PI / 360); };
  return p;
}

TEST(ResidualPlot, OneMarkPerLineOfItsKindLabelledWhereItMatters) {
  std::string svg;
  {
    // The inner braces end the TrapScope before the checks, so it covers the drawing alone.
    TrapScope traps;
    svg = residualplot(sample());
  }
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  // The blank after "mark" keeps the search to the class that is followed by a kind; the three
  // counts below add up to these five.
  EXPECT_EQ(count(svg, "class=\"mark "), 5);
  EXPECT_EQ(count(svg, "class=\"mark line\" data-hkl="), 3);
  EXPECT_EQ(count(svg, "class=\"mark outlier\" data-hkl=\"2 2 0\""), 1);
  EXPECT_EQ(count(svg, "class=\"mark leverage\" data-hkl=\"3 1 1\""), 1);
  // Labels beside the outlier and the high-leverage line only.
  EXPECT_EQ(count(svg, ">2 2 0</text>"), 1);
  EXPECT_EQ(count(svg, ">3 1 1</text>"), 1);
  EXPECT_EQ(count(svg, ">1 1 1</text>"), 0);
  // The title escaped for XML, in the heading and the document title; a Latin-1 byte as its
  // character in UTF-8, a control character as a blank.
  EXPECT_EQ(count(svg, "Halite &amp; &lt;friends&gt; &quot;measured&quot; \u00e9t\u00e9 x"), 2);
  EXPECT_EQ(count(svg, "class=\"curve\""), 1);
  EXPECT_EQ(count(svg, "class=\"zero\""), 2);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_NE(svg.find("width=\"800.0\""), std::string::npos);
}

TEST(ResidualPlot, PerfectFitNoCorrectionAndUndefinedValuesStayDrawable) {
  PlotData p;
  p.title = "exact";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two lines at the same angle with no difference leave both axes without any width, and the
  // third has no angle at all.
  p.points = {{30, 0, MarkKind::line, "1 0 0"}, {30, 0, MarkKind::line, "1 0 0"},
              {nan, 0.01, MarkKind::line, "9 9 9"}};
  std::string svg;
  {
    TrapScope traps;
    svg = residualplot(p);
    PlotData q = p;
    // A curve that is undefined over part of the axis must leave a gap, not write its NaN into the
    // path.
    q.correction = [nan](double tt) { return tt < 40 ? nan : 0.01; };
    const std::string with_gap = residualplot(q);
    EXPECT_EQ(with_gap.find("nan"), std::string::npos);
  }
  // A line with no angle gets no place; the others their marks.
  EXPECT_EQ(count(svg, "class=\"mark "), 2);
  EXPECT_NE(svg.find("no correction applied"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace cli
