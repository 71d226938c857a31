// The plot of a series (--series-plot): one panel per free cell parameter and one for the volume,
// each against the first series variable (or the order of the data sets), with esd bars. The
// writer keeps a few numbers per data set as they come and draws them at the end of the run.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace writers {

// One of a, b, c (angstrom), alpha, beta, gamma (degrees), volume (cubic angstrom). held: fixed
// or tied by the crystal system; a parameter held in every data set gets no panel.
struct SeriesParameter {
  double value = 0;
  double esd = 0;
  bool held = false;
};

struct SeriesPoint {
  std::optional<double> x;  // the first series variable; unused when the plot has none
  std::string label;        // the data set's file, carried on its marks
  bool ok = false;          // refined; a point that failed is left out and counted
  std::array<SeriesParameter, 7> cell{};
};

struct SeriesPlot {
  std::string title;
  // The x axis: the first series name and its label ("temperature_K", "temperature (K)"). An
  // empty name: each point at its place in the order of the data sets, 1 to N.
  std::string x_name;
  std::string x_label;
  std::vector<SeriesPoint> points;  // in the order refined
};

void writeseriesplot(std::ostream& out, const SeriesPlot& plot);

}  // namespace writers
