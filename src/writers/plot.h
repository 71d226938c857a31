// The residual plot of one refined data set as a self-contained SVG: the two-theta differences
// of the lines against two-theta, and beneath them the two-theta correction that was applied.
// plotof draws the outcome's values into a PlotData, residualplot lays that out.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "results/outcome.h"
#include "writers/svg_text.h"  // Ticks, roundticks

namespace writers {

enum class MarkKind { line, outlier, leverage };

struct PlotPoint {
  double two_theta = 0;   // observed, degrees
  double difference = 0;  // corrected observed minus calculated, degrees
  MarkKind kind = MarkKind::line;
  std::string label;  // "h k l"; shown beside outliers and high-leverage lines
  double sigma = 0;   // sigma(2theta) of a weighted line, drawn as a bar of +-sigma; 0: none
};

struct PlotData {
  std::string title;                 // wrapped to two lines, the second ending in an ellipsis
  std::vector<std::string> heading;  // lines under the title: the refined cell and terms
  std::vector<PlotPoint> points;     // a point with a NaN coordinate has no place and no mark
  // The correction added to the observed two-theta, degrees, as a function of two-theta in
  // degrees; empty when none was applied.
  std::function<double(double)> correction;
};

std::string residualplot(const PlotData& plot);

// The heading, the points and the correction of a refined outcome.
PlotData plotof(const results::DataSetOutcome& outcome);

// The SVG document of a refined outcome (outcome.error unset).
void writeplot(std::ostream& out, const results::DataSetOutcome& outcome);

}  // namespace writers
