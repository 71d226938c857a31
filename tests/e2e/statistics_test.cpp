// The command line's statistics beyond the terms, run as a process: lines weighted by their own
// sigma, lines named for exclusion, outliers rejected by the Bonferroni bound and the F-test's
// level. Each result is compared with another run of the program on data changed by hand, or with
// a value worked out by scipy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path examples() { return TORVANEW_EXAMPLES_DIR; }

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

std::string python(const std::string& script, const fs::path& dir) {
  e2e::put(dir / "check.py", script);
  return run("cd '" + dir.string() + "' && " + TORVANEW_PYTHON + " check.py");
}

// The halite lines with each line's fifth value replaced by `fifth` (the text after two-theta).
std::string halite(const std::string& fifth) {
  const std::vector<std::string> lines = e2e::lines(e2e::slurp(examples() / "TORVA.TVA"));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < 4) {
      out += lines[i];
      continue;
    }
    out += lines[i].substr(0, 22) + fifth + "\n";  // "  h   k   l   two-theta"
  }
  return out;
}

TEST(Statistics, SigmaThatIsMissingOrNotPositiveIsRefusedWithItsLine) {
  e2e::Scratch s;
  e2e::put(s.dir / "ok.tva", halite(" 0.002"));
  std::string missing = halite(" 0.002"), zero = halite(" 0.002"), negative = halite(" 0.002"),
              huge = halite(" 0.002");
  // Line 7 of the file is the third reflection.
  auto replace = [](std::string& text, int line, const std::string& fifth) {
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
    const std::size_t end = text.find('\n', at);
    text = text.substr(0, at) + text.substr(at, 22) + fifth + text.substr(end);
  };
  replace(missing, 7, "");
  replace(zero, 7, " 0");
  replace(negative, 9, " -0.001");
  // A sigma wider than all of two-theta weights its line by nothing (1/sigma^2 of 1e200
  // underflows): with every line so, the weighted fit had no equations and gave no cell.
  replace(huge, 8, " 1e200");
  e2e::put(s.dir / "huge.tva", huge);
  e2e::put(s.dir / "missing.tva", missing);
  e2e::put(s.dir / "zero.tva", zero);
  e2e::put(s.dir / "negative.tva", negative);
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--sigma", "missing.tva", "zero.tva", "negative.tva", "huge.tva", "ok.tva"}, "");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err,
            "torvanew: missing.tva:7: --sigma: the line gives no sigma(2theta) (its fifth value)\n"
            "torvanew: zero.tva:7: --sigma: sigma(2theta) 0 is not a positive number\n"
            "torvanew: negative.tva:9: --sigma: sigma(2theta) -0.001 is not a positive number\n"
            "torvanew: huge.tva:8: --sigma: sigma(2theta) 1e+200 is beyond 180 degrees, all of "
            "two-theta\n");
  EXPECT_NE(got.out.find("file          ok.tva"), std::string::npos) << got.out;
  // Without --sigma the fifth value is read as ever.
  EXPECT_EQ(e2e::runwith(s.dir, {"missing.tva"}, "").status, 0);
}

// One sigma for every line weights them alike: the cell of the unweighted run to rounding, and
// chi-square/nu from the sigma: the unweighted fit's scatter over that sigma, squared.
TEST(Statistics, EqualSigmasGiveTheUnweightedCell) {
  e2e::Scratch s;
  e2e::put(s.dir / "equal.tva", halite(" 0.002"));
  ASSERT_EQ(e2e::runwith(s.dir, {"--json", "plain.json", "equal.tva"}, "").status, 0);
  const e2e::Outcome got =
      e2e::runwith(s.dir, {"--sigma", "--json", "sigma.json", "equal.tva"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find(
                "  weights       sigma(2theta) of each line, at least 0.001 deg; chi-square/nu "),
            std::string::npos)
      << got.out;
  const std::string check = R"(import json
p = json.load(open('plain.json'))['data_sets'][0]
w = json.load(open('sigma.json'))['data_sets'][0]
a, b = p['cell']['a'], w['cell']['a']
print(abs(a['value'] - b['value']) <= 1e-12 * a['value'], abs(a['esd'] - b['esd']) <= 1e-9 * a['esd'],
      'weights' in p, w['weights']['sigma_floor'])
)";
  EXPECT_EQ(python(check, s.dir), "True True False 0.001\n");
}

// --exclude 4,0,0 gives the cell of the file without that line; a line the set does not hold is
// an error of that data set.
TEST(Statistics, ExcludedLineIsLeftOutAndListed) {
  e2e::Scratch s;
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
  std::string without;
  for (const std::string& l : e2e::lines(e2e::slurp(s.dir / "TORVA.TVA")))
    if (l.rfind("  4   0   0", 0) != 0) without += l;
  e2e::put(s.dir / "WITHOUT.TVA", without);
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--exclude", "4,0,0", "--json", "ex.json", "--cif", "ex.cif", "TORVA.TVA"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("  excluded      4 0 0 at 66.2126 deg (named)\n"), std::string::npos)
      << got.out;
  ASSERT_EQ(e2e::runwith(s.dir, {"--json", "without.json", "WITHOUT.TVA"}, "").status, 0);
  const std::string check = R"(import json, gemmi
e = json.load(open('ex.json'))['data_sets'][0]
w = json.load(open('without.json'))['data_sets'][0]
print(e['lines'], e['cell']['a'] == w['cell']['a'], e['excluded'])
text = gemmi.cif.as_string(gemmi.cif.read('ex.cif').sole_block().find_value('_pd_proc_info_data_reduction'))
print('Lines left out as the user named them:\n  4 0 0 at two-theta 66.2126 deg' in text)
)";
  EXPECT_EQ(python(check, s.dir),
            "11 True [{'h': 4, 'k': 0, 'l': 0, 'two_theta_obs': 66.2126}]\nTrue\n");
  const e2e::Outcome missing = e2e::runwith(s.dir, {"--exclude", "9,9,9", "TORVA.TVA"}, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "torvanew: TORVA.TVA: data set refused: --exclude 9,9,9: no line of these indices in "
            "the data set\n");
}

// 4 0 0 moved by 0.02 deg: rejected first, with a bound that is scipy's t quantile for 12 lines on
// the deleted fit's freedom; what follows is what the file without it gives (the flat specimen
// then leaves 4 2 2 beyond the bound for 11 lines); the measured lines as they are lose none.
TEST(Statistics, RejectedOutlierIsTheOneMovedAndTheRestRefineWithoutIt) {
  e2e::Scratch s;
  std::string moved, without;
  for (const std::string& l : e2e::lines(e2e::slurp(examples() / "TORVA.TVA"))) {
    if (l.rfind("  4   0   0", 0) == 0) {
      moved += "  4   0   0   66.23260 0.00060\n";
    } else {
      moved += l;
      without += l;
    }
  }
  e2e::put(s.dir / "MOVED.TVA", moved);
  e2e::put(s.dir / "WITHOUT.TVA", without);
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--reject-outliers", "--json", "r.json", "--cif", "r.cif", "MOVED.TVA", "TORVA.TVA"},
      "");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("  rejected      4 0 0 at 66.2326 deg: t = "), std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("  rejected      none: every line within the Bonferroni bound\n"),
            std::string::npos)
      << got.out;
  ASSERT_EQ(
      e2e::runwith(s.dir, {"--reject-outliers", "--json", "w.json", "WITHOUT.TVA"}, "").status, 0);
  const std::string check = R"(import json
from scipy import stats
m, t = json.load(open('r.json'))['data_sets']
w = json.load(open('w.json'))['data_sets'][0]
r = m['rejected'][0]
bounds = [stats.t.isf(0.05 / 24, nu) for nu in range(1, 11)]
print(m['lines'] == w['lines'], (r['h'], r['k'], r['l']), abs(r['rstudent']) > r['bound'],
      any(abs(r['bound'] - b) < 1e-8 for b in bounds), m['cell']['a'] == w['cell']['a'],
      m['rejected'][1:] == w['rejected'], t['rejected'])
)";
  EXPECT_EQ(python(check, s.dir), "True (4, 0, 0) True True True True []\n");
  const std::string cif = e2e::slurp(s.dir / "r.cif");
  EXPECT_NE(
      cif.find(
          "Lines rejected as outliers (studentized deleted residual beyond the Bonferroni bound"),
      std::string::npos);
}

// Halite in automatic mode keeps the displacement at P = 0.9977: at a level of 0.999 it does not.
TEST(Statistics, TheLevelOfTheFTest) {
  e2e::Scratch s;
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--terms", "auto", "--level", "0.999", "--json", "l.json", "TORVA.TVA"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("F-test at 0.999 over zero shift, displacement, transparency\n"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("    1 term (displacement): F = 16.42, P = 0.9977: not significant\n"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("  refined       cell alone\n"), std::string::npos) << got.out;
  const std::string check =
      "import json\nd = json.load(open('l.json'))['data_sets'][0]\nprint(d['level'], "
      "d['parameters'])\n";
  EXPECT_EQ(python(check, s.dir), "0.999 ['dA']\n");
  // The default level writes what it always wrote.
  const e2e::Outcome plain =
      e2e::runwith(s.dir, {"--terms", "auto", "--json", "p.json", "TORVA.TVA"}, "");
  EXPECT_EQ(e2e::slurp(s.dir / "p.json").find("\"level\""), std::string::npos);
  EXPECT_NE(plain.out.find("F-test at 0.9 over"), std::string::npos);
}

}  // namespace

namespace {

// Weighted lines carry their sigma into the outputs: the plot draws each as a bar of +-sigma
// about its residual (two-theta differences in degrees, so a bar's height in pixels is 2 sigma
// times the axis' pixels per degree), and the CIF gives each peak's centroid with its su. A
// sigma below the floor counts as the floor.
TEST(Statistics, WeightedLinesShowTheirSigmaInThePlotAndTheCif) {
  e2e::Scratch s;
  e2e::put(s.dir / "w.tva", halite(" 0.004"));
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--sigma", "--sigma-floor", "0.005", "--plot", "p", "--cif", "w.cif", "w.tva"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  const std::string svg = e2e::slurp(s.dir / "p" / "w.svg");
  std::size_t bars = 0;
  for (std::size_t at = svg.find("class=\"sigma\""); at != std::string::npos;
       at = svg.find("class=\"sigma\"", at + 1))
    ++bars;
  EXPECT_EQ(bars, 12u);  // one bar for each of the twelve lines
  EXPECT_EQ(run("rsvg-convert -o '" + (s.dir / "w.png").string() + "' '" +
                (s.dir / "p" / "w.svg").string() + "' && echo rendered"),
            "rendered\n");
  // Each centroid as value(su) with the floor's 0.005 degrees: su 5 in the third decimal.
  const std::string cif = e2e::slurp(s.dir / "w.cif");
  EXPECT_NE(cif.find(" 27.347(5) "), std::string::npos) << cif;
  // Unweighted, no bar and no su.
  const e2e::Outcome plain = e2e::runwith(s.dir, {"--plot", "q", "--cif", "u.cif", "w.tva"}, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(e2e::slurp(s.dir / "q" / "w.svg").find("<line class=\"sigma\""), std::string::npos);
  EXPECT_EQ(e2e::slurp(s.dir / "u.cif").find("(5) "), std::string::npos);
}

}  // namespace
