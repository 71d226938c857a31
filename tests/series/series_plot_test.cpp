#include "writers/series_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "writers/python_run.h"

namespace writers {
namespace {

// Renders the plot with rsvg-convert, parses it with Python's xml, and prints per panel its
// parameter, then each point's file and its value read back through the panel's tick labels
// (the y of two labelled grid lines fixes the scale), and its esd from the bar's length.
const char* const check = R"(
import subprocess, sys, tempfile
import xml.etree.ElementTree as ET
path = sys.argv[1]
with tempfile.NamedTemporaryFile(suffix='.png') as png:
    r = subprocess.run(['rsvg-convert', '-o', png.name, path], capture_output=True, text=True)
    if r.returncode != 0 or not open(png.name, 'rb').read().startswith(b'\x89PNG'):
        sys.exit('rsvg-convert: %d %s' % (r.returncode, r.stderr))
ns = {'s': 'http://www.w3.org/2000/svg'}
root = ET.parse(path).getroot()
for t in root.iter('{http://www.w3.org/2000/svg}text'):
    if t.get('class') == 'heading':
        print('heading', t.text)
    if t.get('class') == 'ticklabel' and '\u2212' in t.text:
        sys.exit('tick label with U+2212: ' + t.text)
labels = [t.text for t in root.iter('{http://www.w3.org/2000/svg}text') if t.get('class') == 'axislabel']
print('axes', ' | '.join(labels))
for g in root.findall('s:g', ns):
    ticks = [(float(t.get('y')) - 4, float(t.text)) for t in g.findall('s:text', ns)
             if t.get('class') == 'ticklabel' and t.get('text-anchor') == 'end']
    (y0, v0), (y1, v1) = ticks[0], ticks[-1]
    scale = (v1 - v0) / (y1 - y0)
    bars = {}
    for p in g.findall('s:path', ns):
        d = p.get('d').split()
        bars[d[0].split(',')[0]] = abs(float(d[1][1:]) - float(d[0].split(',')[1])) / 2 * abs(scale)
    points = g.findall('s:circle', ns)
    print('panel', g.get('data-parameter'), len(points))
    for c in points:
        value = v0 + (float(c.get('cy')) - y0) * scale
        esd = bars.get('M' + c.get('cx'), 0)
        print('point', c.get('data-file'), c.get('cx'), '%.12g' % value, '%.12g' % esd)
)";

struct Panel {
  int points = 0;
  std::vector<double> cx, value, esd;
  std::vector<std::string> files;
};

struct Read {
  std::vector<std::string> heading;
  std::string axes;
  std::vector<std::string> order;  // panels in order
  std::map<std::string, Panel> panels;
};

Read readplot(const SeriesPlot& plot) {
  std::ostringstream out;
  writeseriesplot(out, plot);
  const clitest::PythonResult r = clitest::python(check, out.str());
  EXPECT_EQ(r.status, 0) << r.out;
  Read read;
  std::istringstream in(r.out);
  std::string word, current;
  while (in >> word) {
    if (word == "heading" || word == "axes") {
      std::string rest;
      std::getline(in, rest);
      (word == "axes" ? read.axes : read.heading.emplace_back()) = rest.substr(1);
    } else if (word == "panel") {
      int n = 0;
      in >> current >> n;
      read.order.push_back(current);
      read.panels[current].points = n;
    } else if (word == "point") {
      std::string file;
      double cx = 0, v = 0, e = 0;
      in >> file >> cx >> v >> e;
      Panel& p = read.panels[current];
      p.files.push_back(file);
      p.cx.push_back(cx);
      p.value.push_back(v);
      p.esd.push_back(e);
    }
  }
  return read;
}

SeriesPoint cubic(double t, double a, double esd) {
  SeriesPoint p;
  p.x = t;
  p.label = "si_" + std::to_string(static_cast<int>(t)) + ".TVA";
  p.ok = true;
  p.cell[0] = {a, esd, false};
  p.cell[1] = p.cell[2] = {a, 0, true};
  for (int k = 3; k < 6; ++k) p.cell[k] = {90, 0, true};
  p.cell[6] = {a * a * a, 3 * a * a * esd, false};
  return p;
}

TEST(SeriesPlot, CubicSeriesHasPanelsForAAndVolume) {
  SeriesPlot plot;
  plot.title = "Silicon against temperature";
  plot.x_name = "temperature_K";
  plot.x_label = "temperature (K)";
  const double t[] = {300, 340, 380, 420, 460};
  for (double k : t) plot.points.push_back(cubic(k, 5.4310 + 1e-5 * (k - 300), 2e-5));
  plot.points[3].ok = false;  // failed: left out and counted
  const Read r = readplot(plot);
  EXPECT_EQ(r.order, (std::vector<std::string>{"a", "volume"}));
  ASSERT_EQ(r.heading.size(), 2u);
  EXPECT_EQ(r.heading[0], "5 data sets: 4 shown, 1 failed (left out)");
  EXPECT_EQ(r.axes, "a (\u00c5) | V (\u00c5\u00b3) | temperature (K)");
  for (const char* name : {"a", "volume"}) {
    SCOPED_TRACE(name);
    const Panel& p = r.panels.at(name);
    ASSERT_EQ(p.points, 4);
    const int k = std::string(name) == "a" ? 0 : 6;
    int at = 0;
    for (int i = 0; i < 5; ++i) {
      if (i == 3) continue;
      const SeriesParameter& want = plot.points[i].cell[k];
      EXPECT_EQ(p.files[at], plot.points[i].label);
      // To the tenth of a pixel the coordinates are written with.
      const double pixel = (want.value * 1e-4 + 4 * want.esd) / 170;
      EXPECT_NEAR(p.value[at], want.value, pixel);
      EXPECT_NEAR(p.esd[at], want.esd, pixel);
      if (at) {
        EXPECT_GT(p.cx[at], p.cx[at - 1]);
      }
      ++at;
    }
  }
  // Equal steps in temperature, equal steps on the page; the skipped 420 K leaves a double gap.
  const Panel& a = r.panels.at("a");
  EXPECT_NEAR(a.cx[1] - a.cx[0], a.cx[2] - a.cx[1], 0.11);
  EXPECT_NEAR(a.cx[3] - a.cx[2], 2 * (a.cx[1] - a.cx[0]), 0.11);
}

TEST(SeriesPlot, FreeParametersOfALowerSystemInFileOrder) {
  // Monoclinic: a, b, c and beta free; no series variable, so the order of the data sets.
  SeriesPlot plot;
  plot.title = std::string(200, 'x');  // wrapped, then shortened with an ellipsis
  for (int i = 0; i < 3; ++i) {
    SeriesPoint p;
    p.label = "m" + std::to_string(i);
    p.ok = true;
    p.cell = {{{5 + 0.01 * i, 1e-4, false},
               {6, 2e-4, false},
               {7, 0, false},
               {90, 0, true},
               {100 + 0.1 * i, 0.01, false},
               {90, 0, true},
               {300, 0.5, false}}};
    plot.points.push_back(p);
  }
  std::ostringstream out;
  writeseriesplot(out, plot);
  // Two lines of x, the second ending in the ellipsis; LongTitleStaysOnThePage sees them fit.
  const std::string svg = out.str();
  std::size_t lines = 0;
  for (std::size_t at = svg.find("class=\"title\">"); at != std::string::npos;
       at = svg.find("class=\"title\">", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(svg.find("xxx\u2026</text>"), std::string::npos);
  const Read r = readplot(plot);
  EXPECT_EQ(r.order, (std::vector<std::string>{"a", "b", "c", "beta", "volume"}));
  EXPECT_EQ(r.heading[0], "3 data sets: 3 shown");
  EXPECT_NE(r.axes.find("data set (order refined)"), std::string::npos);
  for (const auto& [name, p] : r.panels) EXPECT_EQ(p.points, 3) << name;
  // An unchanging c with no esd still gets a scale: its points read back as 7.
  for (double v : r.panels.at("c").value) EXPECT_NEAR(v, 7, 1e-6);
}

TEST(SeriesPlot, NegativeTicksUseTheHyphenMinus) {
  SeriesPlot plot;
  plot.x_name = "temperature_C";
  plot.x_label = "temperature (\u00b0C)";
  for (double t : {-40.0, 0.0, 40.0}) plot.points.push_back(cubic(t, 5.43, 1e-5));
  std::ostringstream out;
  writeseriesplot(out, plot);
  // -44 to 44 after padding: ticks every 20, the first at -40; no "-0" at zero.
  EXPECT_NE(out.str().find(">-40</text>"), std::string::npos);
  EXPECT_NE(out.str().find(">0</text>"), std::string::npos);
  EXPECT_EQ(out.str().find(">-0</text>"), std::string::npos);
  EXPECT_EQ(out.str().find("\u2212"), std::string::npos);
}

// Renders the plot and looks at the pixels above the first panel: in the right margin (beyond
// the frame's right edge, 770 px, and a little more) all stays white, so no title runs off the
// page.
const char* const margin_check = R"(
import struct, subprocess, sys, tempfile, zlib
import xml.etree.ElementTree as ET
path = sys.argv[1]
with tempfile.NamedTemporaryFile(suffix='.png') as png:
    subprocess.run(['rsvg-convert', '-b', 'white', '-o', png.name, path], check=True)
    data = open(png.name, 'rb').read()
chunks, at = {}, 8
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    chunks.setdefault(kind, b'')
    chunks[kind] += data[at + 8:at + 8 + n]
    at += 12 + n
width, height, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
assert depth == 8 and colour in (2, 6), (depth, colour)
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(chunks[b'IDAT'])
frame = min(float(r.get('y')) for r in ET.parse(path).getroot().iter('{http://www.w3.org/2000/svg}rect')
            if r.get('class') == 'frame')
stride, rows, previous = width * bpp, [], bytearray(width * bpp)
for y in range(int(frame) - 2):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line
inked = sum(1 for line in rows for x in range(110, 770) if line[bpp * x] < 128)
spilt = [(x, y) for y, line in enumerate(rows) for x in range(776, width) if line[bpp * x] < 200]
print('inked' if inked else 'blank', 'spilt %d' % len(spilt), spilt[:3])
)";

TEST(SeriesPlot, LongTitleStaysOnThePage) {
  const std::string titles[] = {
      "A monoclinic phase under pressure, with a long title that runs on and on beyond the width "
      "of the plot area",
      std::string(120, 'W'),                           // the widest letter, and no blank to wrap at
      "Mg\xE9lange " + std::string(40, 'm') + " end",  // a Latin-1 byte among wide letters
  };
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    SeriesPlot plot;
    plot.title = title;
    plot.points.push_back(cubic(300, 5.43, 1e-5));
    std::ostringstream out;
    writeseriesplot(out, plot);
    const clitest::PythonResult r = clitest::python(margin_check, out.str());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 13), "inked spilt 0") << r.out;
  }
}

TEST(SeriesPlot, NothingRefinedStillRenders) {
  SeriesPlot plot;
  plot.x_name = "pressure_GPa";
  plot.points.resize(2);
  plot.points[0].x = 1;
  const Read r = readplot(plot);
  EXPECT_EQ(r.order, std::vector<std::string>{"volume"});
  EXPECT_EQ(r.heading[0], "2 data sets: 0 shown, 2 failed (left out)");
  EXPECT_EQ(r.panels.at("volume").points, 0);
}

}  // namespace
}  // namespace writers
