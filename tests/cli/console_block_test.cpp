// The console block, line by line, for outcomes built by hand: what is quoted with an esd, what
// without, and how each F-test step reads.
#include "cli/console_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "cli/cif_output.h"

namespace {

using cli::CellValue;
using cli::DataSetOutcome;
using cli::FtestStep;
using cli::TermValue;

// The base outcome both whole-block tests start from, each changing its own copy. It has one
// refined term, the zero shift; displacement, transparency and the flat specimen are neither
// refined nor known, so the block gives them no line.
DataSetOutcome tetragonal() {
  DataSetOutcome o;
  o.file = "t.tva";
  o.title = "test";
  o.system_code = 6;
  o.system_name = "tetragonal";
  o.lines = 9;
  o.freedom = 5;
  o.mode = cli::OutcomeMode::automatic;
  // Entries run a, b, c, alpha, beta, gamma, volume. A held entry that names another reads "(=
  // a)", a held one with an empty name reads "(fixed)". Here b carries a's esd as well, yet the
  // block must not quote it.
  o.cell = {CellValue{4.055907, 0.001304, false, ""}, CellValue{4.055907, 0.001304, true, "a"},
            CellValue{2.62, 0.0019, false, ""},       CellValue{90, 0, true, ""},
            CellValue{90, 0, true, ""},               CellValue{90, 0, true, ""},
            CellValue{43.1, 0.07, false, ""}};
  // The two flags are refined, then known; value, esd and unit follow.
  o.zero_shift = TermValue{true, false, -0.01234, 0.0029, "deg two-theta"};
  o.displacement = TermValue{false, false, 0, 0, "mm"};
  o.transparency = TermValue{false, false, 0, 0, "1/mm"};
  o.flat_specimen = TermValue{false, false, 0, 0, "deg"};
  o.rms_two_theta = 0.0123456;
  return o;
}

TEST(ConsoleBlock, QuotesFreeParametersTiedOnesWithoutEsd) {
  DataSetOutcome o = tetragonal();
  // The three steps cover the three ways an F-test line can end. This one did not lower
  // chi-square, so its line stops there and shows neither F nor P.
  FtestStep lowered_not;
  lowered_not.terms = 3;
  lowered_not.selection = {true, true, true};
  lowered_not.lowered = false;
  FtestStep no_freedom;
  no_freedom.terms = 2;
  no_freedom.selection = {true, false, true};
  // F is set without a probability, which is what makes the line read as having no degree of
  // freedom left. 12.345678 comes out with four significant digits, 12.35.
  no_freedom.f = 12.345678;
  FtestStep kept;
  kept.terms = 1;
  kept.selection = {true, false, false};
  kept.f = 7.5;
  kept.probability = 0.96543;
  kept.kept = true;
  o.ftest = {lowered_not, no_freedom, kept};
  o.warnings = {{"few_degrees_of_freedom", "only 5 degrees of freedom"}};
  // The whole text is compared, so column widths, line order and the closing blank line count too.
  // The esd sets the digits of the value: 0.001304 gives 4.0559(13) and 0.0019 gives 2.6200(19)
  // with two digits, while 0.0029 gives -0.012(3) and 0.07 gives 43.10(7) with one.
  EXPECT_EQ(cli::consoleblock(o),
            "test\n"
            "  file          t.tva\n"
            "  system        tetragonal (6)\n"
            "  lines         9, 5 degrees of freedom\n"
            "  mode          automatic, F-test at 0.9 over zero shift, displacement, transparency\n"
            "    3 terms (zero shift, displacement, transparency): chi-square not lowered: refinement not stable, no term refined\n"
            "    2 terms (zero shift, transparency): F = 12.35, no degree of freedom left: not significant\n"
            "    1 term (zero shift): F = 7.5, P = 0.9654: kept\n"
            "  refined       cell, zero shift\n"
            "  a             4.0559(13) A\n"
            "  b             4.0559 A (= a)\n"      // a's digits, no esd
            "  c             2.6200(19) A\n"
            "  alpha         90 deg (fixed)\n"
            "  beta          90 deg (fixed)\n"
            "  gamma         90 deg (fixed)\n"
            "  volume        43.10(7) A^3\n"
            "  zero shift    -0.012(3) deg two-theta (refined)\n"
            "  rms           0.0123 deg two-theta (corrected minus calculated)\n"
            "  warning: only 5 degrees of freedom\n"
            "\n");
}

TEST(ConsoleBlock, ExactFitKnownTermsAndABareFlatCoefficient) {
  DataSetOutcome o = tetragonal();
  o.mode = cli::OutcomeMode::known;
  o.exact_fit = true;
  // All four free values need an esd of 0 here, b included since it follows a; with no esd to set
  // the digits, lengths take six decimals and the volume four.
  o.cell[0].esd = 0;
  o.cell[1].esd = 0;
  o.cell[2].esd = 0;
  o.cell[6].esd = 0;
  o.zero_shift = TermValue{false, true, 0.05, 0, "deg two-theta"};
  // A known transparency is printed under the name absorption, and the known thickness gets a line
  // of its own below it.
  o.transparency = TermValue{false, true, 5, 0, "1/mm"};
  o.known_thickness = 0.25;
  o.flat_specimen = TermValue{true, false, 1.5e-5, 2.25e-6, "1/A^2"};
  // Value and esd of the coefficient. 2.25e-6 rounds to one digit in the sixth decimal, so 1.5e-5
  // reads 0.000015(2).
  o.flat_coefficient = std::array<double, 2>{1.5e-5, 2.25e-6};
  // Only the values are asked for here, without title, file, warnings or the mode, which is
  // checked separately below.
  const std::string block = cli::blockresult(o);
  EXPECT_EQ(block,
            "  a             4.055907 A (exact fit)\n"  // the report's decimals, said once
            "  b             4.055907 A (= a)\n"
            "  c             2.620000 A\n"
            "  alpha         90 deg (fixed)\n"
            "  beta          90 deg (fixed)\n"
            "  gamma         90 deg (fixed)\n"
            "  volume        43.1000 A^3\n"
            "  zero shift    0.05 deg two-theta (known)\n"  // as typed
            "  absorption    5 1/mm (known transparency)\n"
            "  thickness     0.25 mm (known)\n"
            "  flat specimen 0.000015(2) 1/A^2 (refined coefficient of 0 or more: no divergence)\n"
            "  rms           0.0123 deg two-theta (corrected minus calculated)\n");
  // The refined line follows the flags of the terms, not the mode: the flat specimen is listed
  // although the corrections are known.
  EXPECT_EQ(cli::blockmode(o), "  mode          known corrections, cell alone\n  refined       cell, flat specimen\n");
}

// A refined term of an exact fit has an esd of 0: the report's decimals, no brackets.
TEST(Quotes, RefinedTermOfAnExactFitWithTheReportsDecimals) {
  // The 4 is the number of decimals used when there is no esd to set them.
  EXPECT_EQ(cli::termquote(TermValue{true, false, 0.012345, 0, "deg two-theta"}, 4), "0.0123");
  EXPECT_EQ(cli::termquote(TermValue{true, false, -0.00005, 0, "mm"}, 4), "-0.0001");  // half away from zero
}

// A value that is no number never shows as one.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Tested beside NaN because a check for NaN alone would let an infinity through.
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Quotes, ValuesThatAreNoNumbersAreUndefined) {
  struct Case {
    double value, esd;
    bool held;
  };
  // Each row aims at another path of the quoting: no esd, a usable esd, and a held value, which is
  // otherwise printed without brackets.
  const Case cases[] = {
      {nan, 0, false},      // an exact fit would take the report's decimals
      {nan, 0.001, false},  // with an esd: value(esd) needs a finite value
      {inf, 0.001, false},
      {-inf, 0, false},
      {nan, 0, true},       // a fixed parameter as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.esd << " " << c.held);
    cli::DataSetOutcome o;
    o.cell[0] = cli::CellValue{c.value, c.esd, c.held, ""};
    // The tied parameter must show the same word as the one it equals, so an undefined a cannot
    // stand beside a b with digits.
    o.cell[1] = cli::CellValue{c.value, c.esd, true, "a"};  // b = a takes a's text
    EXPECT_EQ(cli::cellquote(o, 0), "undefined");
    EXPECT_EQ(cli::cellquote(o, 1), "undefined");
    // Known terms are otherwise printed as typed and refined ones with decimals or an esd, so both
    // are tried. Exactly one of the two flags is set in each pass.
    for (bool known : {false, true}) {
      const cli::TermValue term{!known, known, c.value, c.esd, "mm"};
      EXPECT_EQ(cli::termquote(term, 4), "undefined");
    }
  }
}

// The refined flat-specimen coefficient, on the console and in the CIF: a value that is no number,
// an esd that is none.
TEST(Quotes, FlatSpecimenCoefficientWithoutANumberOrAnEsd) {
  DataSetOutcome o = tetragonal();
  // The flat specimen's refined flag stays false from the base outcome; the presence of the
  // coefficient alone brings its line. The finite esd of 0.001 must not rescue a value that is
  // NaN.
  o.flat_coefficient = std::array<double, 2>{nan, 0.001};
  EXPECT_NE(cli::blockresult(o).find(" undefined 1/A^2 (refined coefficient"), std::string::npos);
  EXPECT_NE(cli::reductiontext(o).find("coefficient undefined 1/A^2"), std::string::npos);
  // The other way round: the value is finite and the esd is not, so the value stays and only the
  // brackets go. The unit right after 0.25 in the searched text is what rules out a bracket.
  o.flat_coefficient = std::array<double, 2>{0.25, inf};
  EXPECT_NE(cli::blockresult(o).find(" 0.25 1/A^2 (refined coefficient"), std::string::npos);
  EXPECT_NE(cli::reductiontext(o).find("coefficient 0.25 1/A^2"), std::string::npos);
}

}  // namespace
