#include "writers/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "fp_traps.h"
#include "results/fixtures.h"

namespace writers {
namespace {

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
  const Case cases[] = {
      {0, 1, 5, 0, 0.2, 1, 1},                 // 1/5 = 0.2 exactly
      {20, 150, 8, 20, 20, 140, 0},            // 16.25 -> 20
      {-0.0123, 0.0456, 5, 0, 0.02, 0.04, 2},  // 0.0116 -> 0.02; first tick 0, not -0.02
      {17.3, 17.9, 8, 17.3, 0.1, 17.9, 1},     // 0.075 -> 0.1, ten times the power; ends are ticks
      {-3.7, -1.2, 5, -3.5, 0.5, -1.5, 1},     // negative range
      {10, 110, 5, 20, 20, 100, 0},            // exactly 20: not pushed to 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    const Ticks t = roundticks(c.lo, c.hi, c.target);
    EXPECT_NEAR(t.first, c.first, 1e-12);
    EXPECT_NEAR(t.step, c.step, 1e-12);
    EXPECT_NEAR(t.last, c.last, 1e-12);
    EXPECT_EQ(t.decimals, c.decimals);
  }
  // A range no step can divide (infinite, or wider than the doubles hold) gets no tick at all.
  const double inf = HUGE_VAL;
  const double ranges[][2] = {{0, inf}, {-inf, 0}, {-inf, inf}, {-1e308, 1e308}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r[1]);
    const Ticks t = roundticks(r[0], r[1], 5);
    EXPECT_GT(t.first, t.last);
    EXPECT_GE(t.decimals, 0);
    EXPECT_LE(t.decimals, 15);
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
  p.correction = [](double tt) { return -0.01 + 0.02 * std::cos(tt * M_PI / 360); };
  return p;
}

TEST(ResidualPlot, OneMarkPerLineOfItsKindLabelledWhereItMatters) {
  std::string svg;
  {
    TrapScope traps;
    svg = residualplot(sample());
  }
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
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
  p.points = {{30, 0, MarkKind::line, "1 0 0"},
              {30, 0, MarkKind::line, "1 0 0"},
              {nan, 0.01, MarkKind::line, "9 9 9"}};
  std::string svg;
  {
    TrapScope traps;
    svg = residualplot(p);
    PlotData q = p;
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

// Known corrections with a flat specimen shift two-theta by a cot(theta) term, infinite at 0
// degrees, where the panel's range starts when the lowest line is near 0. The curve is drawn where
// it has a value, as across a gap.
TEST(ResidualPlot, CorrectionInfiniteAtZeroIsDrawnWhereFinite) {
  PlotData p;
  p.title = "low angle";
  p.points = {{1, 0.002, MarkKind::line, "1 0 0"}, {60, -0.003, MarkKind::line, "2 0 0"}};
  // 1 to 60 degrees, padded by 59/20 each side: the range is clipped at 0.
  p.correction = [](double tt) { return tt > 0 ? -0.01 / tt : -HUGE_VAL; };
  std::string svg;
  {
    TrapScope traps;
    svg = residualplot(p);
  }
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  // The 241 samples but the first: one move, then 239 lines.
  const std::size_t at = svg.find("class=\"curve\" d=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string d = svg.substr(at, svg.find("\"/>", at) - at);
  EXPECT_EQ(count(d, "M"), 1);
  EXPECT_EQ(count(d, " L"), 239);
  // The correction panel's y ticks, drawn after the residual panel's marks and before its label:
  // -0.01/tt of the second sample, 62.95/240 degrees, is -0.038; 0 to it takes several ticks.
  const std::size_t marks_end = svg.find("</g>", svg.find("class=\"marks\""));
  const std::size_t label = svg.find("correction (\u00b0)");
  ASSERT_LT(marks_end, label);
  EXPECT_GE(count(svg.substr(marks_end, label - marks_end),
                  "class=\"ticklabel\" text-anchor=\"end\""),
            3);
}

// rsvg-convert's verdict on a plot: 0 when it renders.
int rendered(const std::string& svg) {
  const std::string base =
      std::filesystem::temp_directory_path() / ("torvanew-plot-" + std::to_string(std::rand()));
  std::ofstream(base + ".svg", std::ios::binary) << svg;
  const int status =
      std::system(("rsvg-convert -o '" + base + ".png' '" + base + ".svg' 2>&1").c_str());
  std::filesystem::remove(base + ".svg");
  std::filesystem::remove(base + ".png");
  return status;
}

TEST(ResidualPlot, LongTitleWrapsAndTheScaleFollowsTinyDifferences) {
  PlotData p = sample();
  p.title = std::string(30, 'W') + " " + std::string(100, 'x');
  PlotData small = sample();
  // Differences of 1e-5 degrees: ticks of 5e-6 in degrees, -0.000010 to 0.000010.
  small.points = {{27.3, 1e-5, MarkKind::line, "1 1 1"}, {31.7, -1.2e-5, MarkKind::line, "2 0 0"}};
  PlotData tiny = sample();
  // Of 1e-9: in micro-degrees, so that no label runs to nine zeros.
  tiny.points = {{27.3, 1e-9, MarkKind::line, "1 1 1"}, {31.7, -2e-9, MarkKind::line, "2 0 0"}};
  std::string wrapped, fine, finer;
  {
    TrapScope traps;
    wrapped = residualplot(p);
    fine = residualplot(small);
    finer = residualplot(tiny);
  }
  // Thirty W (525 px at 16 px bold) and a word of a hundred x (1150 px) pass the 680 px line: the W
  // alone, then as many x as fit and the ellipsis.
  EXPECT_EQ(count(wrapped, "class=\"title\">"), 2);
  EXPECT_NE(wrapped.find(">" + std::string(30, 'W') + "</text>"), std::string::npos);
  EXPECT_NE(wrapped.find("x\u2026</text>"), std::string::npos);
  for (const char* tick : {">-0.000010</text>", ">-0.000005</text>", ">0.000000</text>",
                           ">0.000005</text>", ">0.000010</text>"}) {
    EXPECT_NE(fine.find(tick), std::string::npos) << tick;
  }
  EXPECT_NE(fine.find("obs \u2212 calc (\u00b0)"), std::string::npos);
  EXPECT_NE(finer.find("obs \u2212 calc (\u00b5\u00b0)"), std::string::npos);
  // -2.15e-9 to 1.15e-9 in steps of 1e-3 micro-degrees.
  EXPECT_NE(finer.find(">-0.002</text>"), std::string::npos);
  EXPECT_NE(finer.find(">0.001</text>"), std::string::npos);
  for (const std::string* svg : {&wrapped, &fine, &finer}) EXPECT_EQ(rendered(*svg), 0);
}

TEST(ResidualPlot, LabelsStayClearOfEachOtherAndOfTheMarks) {
  // Three labelled lines a few pixels apart, as corundum's 0 0 12 and 0 4 2 stand.
  PlotData p = sample();
  p.points = {{90.0, 0.00010, MarkKind::leverage, "0 0 12"},
              {90.8, 0.00008, MarkKind::leverage, "0 4 2"},
              {91.5, 0.00009, MarkKind::outlier, "1 1 10"},
              {91.0, 0.00003, MarkKind::line, "2 2 0"},
              {20.0, -0.0001, MarkKind::line, "1 0 0"}};
  std::string svg;
  {
    TrapScope traps;
    svg = residualplot(p);
  }
  EXPECT_EQ(count(svg, "class=\"marklabel\""), 3);
  // Measured in the face it is drawn in, with rsvg-convert's rendering too.
  const std::string base =
      std::filesystem::temp_directory_path() / ("torvanew-labels-" + std::to_string(std::rand()));
  std::ofstream(base + ".svg", std::ios::binary) << svg;
  const std::string command =
      std::string(TORVANEW_PYTHON) + " " + TORVANEW_PLOT_CHECK + " '" + base +
      ".svg' 5 --leverage '0 0 12' --leverage '0 4 2' --outlier '1 1 10' 2>&1";
  std::string said;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) said.append(buffer, n);
    ::pclose(f);
  }
  std::filesystem::remove(base + ".svg");
  EXPECT_EQ(said, "ok\n");
}

using fixtures::tetragonal;

TEST(PlotOf, PlotPointsAreCorrectedMinusCalculatedAndOutliersOutrankLeverage) {
  const PlotData p = plotof(tetragonal());
  ASSERT_EQ(p.points.size(), 8u);
  EXPECT_NEAR(p.points[0].difference, -0.002, 1e-12);
  EXPECT_EQ(p.points[0].kind, MarkKind::line);
  EXPECT_EQ(p.points[1].kind, MarkKind::outlier);
  EXPECT_EQ(p.points[2].kind, MarkKind::leverage);
  EXPECT_EQ(p.points[1].label, "2 0 0");
  EXPECT_EQ(p.title, "test");
  ASSERT_FALSE(p.heading.empty());
  EXPECT_EQ(p.heading[0],
            "a = 4.0559(13) \u00c5, c = 2.6200(19) \u00c5, V = 43.10(5) \u00c5\u00b3");
  EXPECT_EQ(p.heading[1], "zero shift 0.020(10)\u00b0, displacement -0.30(10) mm");
  EXPECT_EQ(p.heading[2], "T.TVA: 8 lines, 4 degrees of freedom");
}

// A degenerate fit can leave a refined value that is no number; the plot's heading says so rather
// than printing digits of it.
TEST(PlotOf, PlotHeadingOfValuesThatAreNoNumbers) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  results::DataSetOutcome o = tetragonal();
  o.cell[0] = {nan, 0, false, ""};  // an exact fit: plain decimals
  o.cell[2] = {inf, 0.0019, false, ""};
  o.zero_shift = {true, false, nan, nan, "deg"};
  o.displacement = {true, false, -inf, 0.1, "mm"};
  const PlotData p = plotof(o);
  ASSERT_GE(p.heading.size(), 2u);
  EXPECT_EQ(p.heading[0], "a = undefined \u00c5, c = undefined \u00c5, V = 43.10(5) \u00c5\u00b3");
  EXPECT_EQ(p.heading[1], "zero shift undefined\u00b0, displacement undefined mm");
}

TEST(PlotOf, CorrectionPanelIsWhatWasApplied) {
  const double pi = std::acos(-1.0);
  // Refined: A + B cos(theta) + C sin(2 theta) + D cot(theta).
  results::DataSetOutcome o = tetragonal();
  o.correction.refined = true;
  o.correction.A = 0.01;
  o.correction.B = -0.02;
  o.correction.C = 0.005;
  o.correction.D = 0.001;
  const PlotData r = plotof(o);
  ASSERT_TRUE(r.correction);
  const double th = 30 * pi / 180;  // two-theta 60
  EXPECT_NEAR(r.correction(60),
              0.01 - 0.02 * std::cos(th) + 0.005 * std::sin(2 * th) + 0.001 / std::tan(th), 1e-15);

  // Known: the shift of two-theta as the corrections apply it; a zero shift of 0.05 deg and a
  // displacement of 0.1 mm on 240 mm: 0.05 + 2 (0.1/240) cos(theta) rad in degrees.
  o.correction = results::CorrectionCurve{};
  o.correction.known.applied = true;
  o.correction.known.zero_shift = 0.05;
  o.correction.known.displacement = 0.1;
  o.correction.radius = 240;
  const PlotData k = plotof(o);
  ASSERT_TRUE(k.correction);
  EXPECT_NEAR(k.correction(60), 0.05 + 2 * (0.1 / 240) * std::cos(th) * 180 / pi, 1e-12);

  o.correction = results::CorrectionCurve{};
  EXPECT_FALSE(plotof(o).correction);
}

}  // namespace
}  // namespace writers
