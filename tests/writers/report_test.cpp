// The report's sections, written to a real report file and compared byte for byte with lines
// worked out by hand from the layouts.
#include "writers/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "textio/files.h"
#include "textio/units.h"

namespace {

namespace fs = std::filesystem;
using cellrefine::CorrectionSettings;
using cellrefine::DataSet;
using cellrefine::RefinementResult;

// Each test opens a numbered scratch file on the report unit, calls writers that append to that
// unit, then reads the bytes back with text(). The order is open(), writers, text(), because
// text() closes the units and deletes the file.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the path, so two tests of this fixture do not write to the same
    // file.
    path_ =
        (fs::temp_directory_path() /
         ("torvanew-report-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".out"))
            .string();
  }
  void TearDown() override {
    // Closing here as well covers a test that ends before it reaches text(); the report unit would
    // otherwise still be connected when the next test starts.
    textio::closeall();
    fs::remove(path_);
  }
  // Tests that write one report use the default 0, and the loops pass ++n. The return type must
  // stay void, because a failing ASSERT_TRUE returns from this function.
  void open(int n = 0) {
    // A fresh name per use: reopening the same file would keep the old connection.
    current_ = path_ + std::to_string(n);
    ASSERT_TRUE(textio::openunit(textio::report_unit, current_, textio::OpenStatus::unknown));
  }
  // Works once per open(): the file is gone afterwards, so a second call returns an empty string.
  std::string text() {
    // Closing comes first so that buffered output reaches the file before it is read.
    textio::closeall();
    // Binary mode keeps the \r\n line ends as written, since the expected strings spell them out.
    std::ifstream in(current_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(current_);
    return s.str();
  }
  std::string path_, current_;
};

// Pads with blanks to 80 characters, and would cut a longer text to 80. The blanks count: the head
// test expects the title line at full width, before its \r\n.
std::string title(const char* t) {
  std::string s = t;
  s.resize(80, ' ');
  return s;
}

// Baseline data set that the tests copy and alter. The wavelength has seven decimals on purpose:
// printed with six it must round up, from 1.5405929 to 1.540593.
DataSet cubic() {
  DataSet d;
  d.title = title("silicon, Cu K-alpha 1");
  d.wavelength = 1.5405929;
  d.goniometer_radius = 185;
  d.system_code = 7;
  d.trial_cell = {5.43, 5.43, 5.43, 90, 90, 90};
  return d;
}

TEST_F(Report, HeadForEachKindOfCode) {
  const std::string common =
      "                                 ,\r\n"
      " Refined Cell Dimensions by Cohen s Method of Least Squares\r\n"
      " ----------------------------------------------------------\r\n"
      "\r\n"
      " Refinement Code:\r\n";
  const std::string cell_lines =
      " a     =  5.430000 A,    b    =  5.430000 A,    c     =     5.430000 A,\r\n"
      " Alpha =  90.0000 Deg.,  Beta =  90.0000 Deg.,  Gamma =  90.0000 Deg.\r\n";
  const std::string trial = " Trial  Cell  Dimensions\r\n -----------------------\r\n";
  // name_lines carries its own leading empty line, so an empty string means that both the blank
  // line and the system name are absent from the report.
  struct Case {
    int code;
    std::string name_lines;
    std::string heading;
  };
  const Case cases[] = {
      {7, "\r\n Cubic (7)\r\n", trial},
      {1, "\r\n Triclinic (1)\r\n", trial},
      {2, "\r\n Monoclinic (2)\r\n", trial},
      {3, "\r\n Orthorhombic (3)\r\n", trial},
      {4, "\r\n Hexagonal (4)\r\n", trial},
      {5, "\r\n Rhombohedral (5)\r\n", trial},
      {6, "\r\n Tetragonal (6)\r\n", trial},
      {0, "", trial},  // no name, but still a trial cell
      {-3, "", trial},
      {8, "", " Cell Dimensions\r\n ---------------\r\n"},  // 8 and above: the shorter heading
      {12, "", " Cell Dimensions\r\n ---------------\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DataSet d = cubic();
    d.system_code = c.code;
    open(++n);
    writers::rephead(d);
    // Compares the whole file, so an extra or missing line anywhere in the head fails the case.
    // The wavelength line sits between the system name and the cell heading.
    EXPECT_EQ(text(), d.title + "\r\n" + common + c.name_lines +
                          " Wavelength = 1.540593 A\r\n\r\n" + c.heading + cell_lines);
  }
}

TEST_F(Report, TrialCellFields) {
  DataSet d = cubic();
  // Six different values, so that swapped fields would show. They also cover a number that fills
  // its nine columns (12.500000), one below 1 that prints without its leading zero (.750000), and
  // a negative angle.
  d.trial_cell = {12.5, 0.75, 123.25, 100.25, -9.5, 120};
  open();
  writers::rephead(d);
  const std::string got = text();
  // F9.6 of 123.25 needs ten characters: the field is all asterisks.
  EXPECT_NE(got.find(" a     = 12.500000 A,    b    =   .750000 A,    c     =    ********* A,\r\n"),
            std::string::npos);
  EXPECT_NE(got.find(" Alpha = 100.2500 Deg.,  Beta =  -9.5000 Deg.,  Gamma = 120.0000 Deg.\r\n"),
            std::string::npos);
}

TEST_F(Report, CorrectionsBlock) {
  const std::string copy_start = "  ---CORRECTED INPUT FILE FOR LATER USE---- \r\n";
  // The numbers in c are positional. Going by the expected lines, after the leading true they are
  // zero shift, specimen displacement, absorption, specimen thickness and divergence slit.
  struct Case {
    const char* what;
    CorrectionSettings c;
    std::string lines;
  };
  // A correction gets its line when it differs from 0, and the heading depends on the zero shift
  // alone. Thickness follows absorption instead of its own value: 2.0 without absorption prints
  // nothing, while absorption -1 prints a thickness of .0000.
  const Case cases[] = {
      {"all zero: only the two empty lines", {true, 0, 0, 0, 0, 0}, " \r\n \r\n"},
      {"no zero shift, so no heading",
       {true, 0, 0.05, 0, 0, 0},
       " \r\n Specimen Disp.     =      .0500 (mm)\r\n \r\n"},
      {"everything, negative values included",
       {true, -0.0125, 0.05, 45.25, 0.5, 1.0},
       " \r\n"
       " 2Theta correction have been made for\r\n"
       " 2Theta Zero Shift  =     -.0125 (Deg.)\r\n"
       " Specimen Disp.     =      .0500 (mm)\r\n"
       " Absorption Coeff.  =    45.2500 (1/mm)\r\n"
       " Specimen Thickness =      .5000 (mm)\r\n"
       "  Divergence Slit     =     1.0000 (Deg.)\r\n"
       " \r\n"},
      {"thickness goes with the absorption only", {true, 0, 0, 0, 2.0, 0}, " \r\n \r\n"},
      {"a negative absorption is not 0",
       {true, 0, 0, -1, 0, 0},
       " \r\n Absorption Coeff.  =    -1.0000 (1/mm)\r\n Specimen Thickness =      .0000 (mm)\r\n "
       "\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet d = cubic();
    open(++n);
    writers::repcorr(c.c, d);
    const std::string got = text();
    EXPECT_EQ(got.substr(0, c.lines.size()), c.lines);
    // The input copy must begin right where the correction lines end, so a surplus line between
    // them fails here. What follows this first line of the copy is not compared.
    EXPECT_EQ(got.substr(c.lines.size(), copy_start.size()), copy_start);
  }
}

// Covers the limits of the number fields: -1234567.500000 needs 15 characters and becomes 12
// asterisks, 0.0000004 rounds to .000000, and -0.986558 loses its leading zero. params sets how
// many rows are written.
TEST_F(Report, FitSummary) {
  auto r = std::make_unique<RefinementResult>();
  r->freedom = 7;
  r->params = 3;
  r->fit.p[0] = -0.986558;
  r->fit.p[1] = 12.5;
  r->fit.p[2] = -1234567.5;
  r->p_sd[0] = 0.010413;
  r->p_sd[1] = 0.0000004;
  r->p_sd[2] = 3;
  r->fit.p[3] = 99;  // beyond M: not written
  open();
  writers::repfit(*r);
  EXPECT_EQ(text(),
            "  Freedom =           7\r\n"
            "  Refined Parameters   Uncertainty\r\n"
            "     -.986558  +-     .010413\r\n"
            "    12.500000  +-     .000000\r\n"
            " ************  +-    3.000000\r\n");
}

// A result with values that are easy to render by hand.
std::unique_ptr<RefinementResult> sample_result() {
  auto r = std::make_unique<RefinementResult>();
  r->cell = {5.431234, 5.431234, 5.431234, 90, 90, 90};
  // Three errors for the edges, three for the angles, and last the error of the volume, which the
  // report prints on the volume line as .0109.
  r->cell_errors = {0.000123, 0.000123, 0.000123, 0, 0, 0, 0.0109};
  r->volume = 160.2345;
  r->terms.A = 0.012345;
  r->terms.sd_A = 0.001;
  r->terms.B = -0.1;
  r->terms.sd_B = 0.02;
  r->terms.C = 0.0025;
  r->terms.sd_C = 0.0003;
  // The coefficients above and the physical terms from here on are set independently; the expected
  // text shows each as stored, rounded to its own field, for example zero as .0123 and mu as
  // 45.68.
  r->terms.zero = 0.012345;
  r->terms.sd_zero = 0.001;
  r->terms.ssd = -0.0523;
  r->terms.sd_ssd = 0.004;
  r->terms.mu = 45.678;
  r->terms.sd_mu = 3.2;
  r->table.resize(2);
  // Row order is corrected, calculated and difference in 2Theta, then the same for d. Differences
  // are calculated minus corrected or observed: 28.4612 - 28.45 = 0.0112 and 3.134467 - 3.135678 =
  // -0.001211.
  r->table[0] = {28.45, 28.4612, 0.0112, 3.135678, 3.134467, -0.001211};
  r->table[1] = {47.31, 47.3, -0.01, 1.919876, 1.920279, 0.000403};
  return r;
}

// Goes with sample_result(): reflection i supplies the indices and observed angle for table row i,
// so both must hold the same number of entries. The second reflection has a negative and a zero
// index to check their columns.
DataSet two_lines() {
  DataSet d = cubic();
  d.reflections.resize(2);
  d.reflections[0].h = d.reflections[0].k = d.reflections[0].l = 1;
  d.reflections[0].two_theta_obs = 28.4432;
  d.reflections[1].h = 2;
  d.reflections[1].k = -2;
  d.reflections[1].l = 0;
  d.reflections[1].two_theta_obs = 47.3;
  return d;
}

TEST_F(Report, ResultsWhole) {
  auto r = sample_result();
  // Two terms are switched on and the other two keep their defaults, so the expected text has both
  // the Refined and the Not Refined wording.
  r->selection.zero_shift = true;
  r->selection.transparency = true;
  open();
  writers::represults(two_lines(), CorrectionSettings{}, *r);
  EXPECT_EQ(text(),
            "\r\n"
            " Refined Cell Dimensions\r\n"
            " a     =  5.431234 A,    b    =  5.431234 A,    c     =     5.431234 A,\r\n"
            " Alpha =  90.0000 Deg.,  Beta =  90.0000 Deg.,  Gamma =  90.0000 Deg.\r\n"
            " Std. Errors in a, b and c are  .000123,  .000123 and  .000123 A\r\n"
            " Std. Errors in Alpha, Beta and Gamma are  .0000,  .0000 and  .0000 Deg.\r\n"
            "\r\n"
            " Volume =    160.2345 A**3, Std. Error =    .0109 A**3\r\n"
            "  Zero-Shift Refined!\r\n"
            "  Specimen-Dispacement Not Refined!\r\n"
            "  Specimen-Transparency Refined!\r\n"
            "  Equatorial Divergence Not Refined!\r\n"
            "\r\n"
            " Coefficients of Correction Function A + BCosTheta + CSin2Theta are:\r\n"
            " A      =    .012345 B      =   -.100000 C      =    .002500\r\n"
            " S.D. A =    .001000 S.D. B =    .020000 S.D. C =    .000300\r\n"
            "\r\n"
            " Zero =   .0123 Deg 2Th, S.D. Zero =   .0010 Deg 2Th\r\n"
            " SSD  =  -.0523 mm,      S.D. SSD  =   .0040 mm\r\n"
            " mu   =   45.68 (1/mm)   S.D. mu   =    3.20 (1/mm)\r\n"
            "\r\n"
            "\r\n"
            " d-Spacings, etc.\r\n"
            " ----------------\r\n"
            " n =   2\r\n"
            "   h  k  l  2THobs   2THcor   2THcal   Del2TH    Do A       Dc A       ED A\r\n"
            "\r\n"
            "   1  1  1  28.4432  28.4500  28.4612   .0112   3.135678   3.134467   -.001211\r\n"
            "   2 -2  0  47.3000  47.3100  47.3000  -.0100   1.919876   1.920279    .000403\r\n");
}

TEST_F(Report, ErrorTermLines) {
  struct Case {
    const char* what;
    bool zero, displacement, transparency, flat, applied;
    double e;  // flat-specimen coefficient
    std::string lines;
  };
  // With flat set, the sign of the coefficient picks the wording: below 0 the divergence is given
  // in degrees, while 0 and above print the Cotan(Theta) coefficient with its uncertainty. Applied
  // corrections suppress the first three lines but keep the one on divergence.
  const Case cases[] = {
      {"nothing refined", false, false, false, false, false, 0,
       "  Zero-Shift Not Refined!\r\n  Specimen-Dispacement Not Refined!\r\n"
       "  Specimen-Transparency Not Refined!\r\n  Equatorial Divergence Not Refined!\r\n"},
      {"known corrections: only the divergence line", false, false, false, false, true, 0,
       "  Equatorial Divergence Not Refined!\r\n"},
      {"all four, negative coefficient", true, true, true, true, false, -2e-5,
       "  Zero-Shift Refined!\r\n  Specimen-Dispacement Refined!\r\n  Specimen-Transparency "
       "Refined!\r\n"
       "  Equatorial Divergence Refined!\r\n Equatorial Divergence is about   .5000 Degree.\r\n"},
      {"flat specimen, coefficient 0", false, true, false, true, false, 0,
       "  Zero-Shift Not Refined!\r\n  Specimen-Dispacement Refined!\r\n"
       "  Specimen-Transparency Not Refined!\r\n"
       " Refined for Cotan(Theta) term for systematic   error with\r\n"
       " Coefficient and  Uncertainty:\r\n"
       "   0.000000000000000E+000   1.500000000000000E-006\r\n"},
      {"flat specimen, positive coefficient", false, false, false, true, false, 2.5e-5,
       "  Zero-Shift Not Refined!\r\n  Specimen-Dispacement Not Refined!\r\n"
       "  Specimen-Transparency Not Refined!\r\n"
       " Refined for Cotan(Theta) term for systematic   error with\r\n"
       " Coefficient and  Uncertainty:\r\n"
       "   2.500000000000000E-005   1.500000000000000E-006\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = sample_result();
    // Positional, in the order zero shift, displacement, transparency, flat specimen.
    r->selection = {c.zero, c.displacement, c.transparency, c.flat};
    r->terms.flat = c.e;
    r->terms.sd_flat = 1.5e-6;
    // Set in all cases, yet expected in the text just for the negative coefficient, as .5000
    // Degree.
    r->terms.divergence = 0.5;
    CorrectionSettings known;
    known.applied = c.applied;
    open(++n);
    writers::represults(two_lines(), known, *r);
    const std::string got = text();
    const std::string before = " Volume =    160.2345 A**3, Std. Error =    .0109 A**3\r\n";
    const std::size_t start = got.find(before) + before.size();
    // The \r\n in the search text belongs to the empty line before the coefficients, so the slice
    // keeps the line end of the last error-term line. The plural and the words after it keep the
    // search from stopping at the Cotan(Theta) block's own Coefficient line.
    const std::size_t end = got.find("\r\n Coefficients of Correction");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(got.substr(start, end - start), c.lines);
  }
}

TEST_F(Report, RefusedAndFailedLines) {
  open();
  writers::rephead(cubic());
  writers::reprefused("reflection 2 has indices 0 0 0");
  writers::repfailed();
  const std::string got = text();
  // Starts with the last line of the head, which shows that the two messages are appended directly
  // after it with no empty line between.
  const std::string tail =
      " Alpha =  90.0000 Deg.,  Beta =  90.0000 Deg.,  Gamma =  90.0000 Deg.\r\n"
      "  Data set refused: reflection 2 has indices 0 0 0\r\n"
      "  Refinement failed: the refined coefficients describe no cell\r\n";
  // Must stay an ASSERT: with a shorter text the unsigned subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
}

// Nothing else is written to the file, so the two lines must be the entire report, including the
// blank before the first line end.
TEST_F(Report, StabilityLines) {
  open();
  writers::repunstable();
  EXPECT_EQ(
      text(),
      " BAD DATA OR LATTICE? REFINEMENT NOT STABLE! \r\n NO SYSTEMATIC-ERROR FACTORS REFINED.\r\n");
}

}  // namespace
