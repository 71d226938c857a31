// The console block, line by line, for outcomes built by hand: what is quoted with an esd, what
// without, and how each F-test step reads.
#include "writers/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "results/fixtures.h"
#include "results/refinement.h"
#include "writers/cif.h"
#include "writers/json.h"

namespace {

using results::CellValue;
using results::DataSetOutcome;
using results::FtestStep;
using results::TermValue;

using fixtures::cubicoutcome;
using fixtures::exactcubic;

// Builds refinement outcomes by hand and compares the text the writers make of them, so no
// refinement has to run. The first four tests take the tetragonal outcome below and change only
// the fields they are about; the last two take the cubic fixture, once with the averaged mode
// applied and once without. Expected strings repeat the numbers set here, so a change to this
// outcome has to be carried through to them. Some checks also pass the same outcome to the CIF
// reduction text and the JSON writer, so that the formats agree on values that are missing.
DataSetOutcome tetragonal() {
  DataSetOutcome o;
  o.file = "t.tva";
  o.title = "test";
  o.system_code = 6;
  o.system_name = "tetragonal";
  o.lines = 9;
  o.freedom = 5;
  o.mode = results::OutcomeMode::automatic;
  // The order is a, b, c, alpha, beta, gamma, volume, and tests address entries by that index. A
  // held entry that names another parameter prints as "(= a)"; a held one with an empty name
  // prints as "(fixed)".
  o.cell = {CellValue{4.055907, 0.001304, false, ""},
            CellValue{4.055907, 0.001304, true, "a"},
            CellValue{2.62, 0.0019, false, ""},
            CellValue{90, 0, true, ""},
            CellValue{90, 0, true, ""},
            CellValue{90, 0, true, ""},
            CellValue{43.1, 0.07, false, ""}};
  // The first flag marks a refined term, the second a known one. With both false, as for the three
  // terms that follow, the console block has no line for the term.
  o.zero_shift = TermValue{true, false, -0.01234, 0.0029, "deg two-theta"};
  o.displacement = TermValue{false, false, 0, 0, "mm"};
  o.transparency = TermValue{false, false, 0, 0, "1/mm"};
  o.flat_specimen = TermValue{false, false, 0, 0, "deg"};
  o.rms_two_theta = 0.0123456;
  return o;
}

TEST(ConsoleBlock, QuotesFreeParametersTiedOnesWithoutEsd) {
  DataSetOutcome o = tetragonal();
  // Its F and probability stay unset, as the line for a step that did not lower chi-square shows
  // neither.
  FtestStep lowered_not;
  lowered_not.terms = 3;
  lowered_not.selection = {true, true, true};
  lowered_not.lowered = false;
  // F is set but the probability is not: the line then gives F and says that no degree of freedom
  // is left. The selection runs in the order zero shift, displacement, transparency, so {true,
  // false, true} must print the first and the third name.
  FtestStep no_freedom;
  no_freedom.terms = 2;
  no_freedom.selection = {true, false, true};
  no_freedom.f = 12.345678;
  FtestStep kept;
  kept.terms = 1;
  kept.selection = {true, false, false};
  kept.f = 7.5;
  kept.probability = 0.96543;
  kept.kept = true;
  o.ftest = {lowered_not, no_freedom, kept};
  o.warnings = {{results::WarningKind::few_degrees_of_freedom, "only 5 degrees of freedom"}};
  // The whole block is compared, so an added, missing or moved line fails here. The esd sets the
  // decimals: 0.001304 keeps two digits and gives 4.0559(13), while 0.0029 goes down to one and
  // gives -0.012(3). F and P are cut to four significant digits, 12.345678 to 12.35 and 0.96543 to
  // 0.9654.
  EXPECT_EQ(writers::consoleblock(o),
            "test\n"
            "  file          t.tva\n"
            "  system        tetragonal (6)\n"
            "  lines         9, 5 degrees of freedom\n"
            "  mode          automatic, F-test at 0.9 over zero shift, displacement, transparency\n"
            "    3 terms (zero shift, displacement, transparency): chi-square not lowered: "
            "refinement not stable, no term refined\n"
            "    2 terms (zero shift, transparency): F = 12.35, no degree of freedom left: not "
            "significant\n"
            "    1 term (zero shift): F = 7.5, P = 0.9654: kept\n"
            "  refined       cell, zero shift\n"
            "  a             4.0559(13) A\n"
            "  b             4.0559 A (= a)\n"  // a's digits, no esd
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
  o.mode = results::OutcomeMode::known;
  o.exact_fit = true;
  // An exact fit leaves no scatter to estimate esds from, so those of a, b, c and the volume are
  // cleared by hand to match the flag. The values then print with fixed decimals, six for lengths
  // and four for the volume.
  o.cell[0].esd = 0;
  o.cell[1].esd = 0;
  o.cell[2].esd = 0;
  o.cell[6].esd = 0;
  o.zero_shift = TermValue{false, true, 0.05, 0, "deg two-theta"};
  o.transparency = TermValue{false, true, 5, 0, "1/mm"};
  o.known_thickness = 0.25;
  // The unit is that of a bare coefficient, not the degrees of a divergence, and the same pair is
  // repeated in flat_coefficient. The esd 2.25e-6 rounds to 2 in the sixth decimal, hence
  // 0.000015(2).
  o.flat_specimen = TermValue{true, false, 1.5e-5, 2.25e-6, "1/A^2"};
  o.flat_coefficient = std::array<double, 2>{1.5e-5, 2.25e-6};
  const std::string block = writers::consoleblock(o);
  // One unbroken stretch is searched for, which also proves that no displacement line stands
  // between the zero shift and the absorption.
  EXPECT_NE(
      block.find(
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
          "  rms           0.0123 deg two-theta (corrected minus calculated)\n"),
      std::string::npos)
      << block;
  // The cell line must follow the refined line directly, and the refined line the mode, so F-test
  // lines cannot slip in. Known terms are not listed as refined.
  EXPECT_NE(block.find("\n  mode          known corrections, cell alone\n  refined       cell, "
                       "flat specimen\n  a  "),
            std::string::npos)
      << block;
}

// What the lines do not determine has no value, unit or esd on the console (a tied parameter
// says whose it follows), "undetermined" in the CIF's reduction text, and null esds in the JSON.
TEST(ConsoleBlock, UndeterminedParametersShowNoValue) {
  DataSetOutcome o = tetragonal();
  // These are a, b and the volume. b needs its own flag although it follows a, since nothing here
  // derives it. The numbers stay in place, so the writers have to go by the flag and not by an
  // empty value.
  for (std::size_t i : {0u, 1u, 6u}) o.cell[i].undetermined = true;
  o.zero_shift.undetermined = true;
  const std::string block = writers::consoleblock(o);
  EXPECT_NE(block.find("  refined       cell, zero shift\n"
                       "  a             undetermined: no line fixes it\n"
                       "  b             undetermined, as a\n"
                       "  c             2.6200(19) A\n"
                       "  alpha         90 deg (fixed)\n"
                       "  beta          90 deg (fixed)\n"
                       "  gamma         90 deg (fixed)\n"
                       "  volume        undetermined: no line fixes it\n"
                       "  zero shift    undetermined: no line fixes it\n"
                       "  rms  "),
            std::string::npos)
      << block;
  EXPECT_NE(writers::reductiontext(o).find(
                "\n  zero shift: refined, undetermined (the lines do not fix it)\n"),
            std::string::npos);
  std::ostringstream json;
  writers::JsonList list;
  writers::writejson(json, list, o);
  // One member a line: the line ends and their indents left out.
  std::string compact;
  // At a line end the inner loop stops on the last blank of the indent and the outer step moves
  // past it. Blanks elsewhere stay, so "deg two-theta" and the blank after a colon survive for the
  // search below.
  for (std::size_t i = 0; i < json.str().size(); ++i) {
    if (json.str()[i] != '\n') {
      compact += json.str()[i];
      continue;
    }
    while (i + 1 < json.str().size() && json.str()[i + 1] == ' ') ++i;
  }
  // The JSON keeps the value of an undetermined parameter and drops only its esd. c is the
  // counterexample that keeps both.
  for (const char* part :
       {"\"a\": {\"value\": 4.055907,\"esd\": null,\"held\": false,\"undetermined\": true}",
        "\"c\": {\"value\": 2.62,\"esd\": 0.0019,\"held\": false,\"undetermined\": false}",
        "\"value\": -0.01234,\"esd\": null,\"undetermined\": true,\"unit\": \"deg two-theta\""})
    EXPECT_NE(compact.find(part), std::string::npos) << part << "\n" << compact;
}

// The refined flat-specimen coefficient, on the console and in the CIF: a value that is no number,
// an esd that is none.
TEST(ConsoleBlock, FlatSpecimenCoefficientWithoutANumberOrAnEsd) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  DataSetOutcome o = tetragonal();
  // flat_specimen itself is still neither refined nor known here; the coefficient alone brings up
  // the line. Its finite esd must vanish with the value, which the unit straight after "undefined"
  // shows.
  o.flat_coefficient = std::array<double, 2>{nan, 0.001};
  EXPECT_NE(writers::consoleblock(o).find(" undefined 1/A^2 (refined coefficient"),
            std::string::npos);
  EXPECT_NE(writers::reductiontext(o).find("coefficient undefined 1/A^2"), std::string::npos);
  // The reverse case: a sound value with an infinite esd prints plain, without brackets.
  o.flat_coefficient = std::array<double, 2>{0.25, inf};
  EXPECT_NE(writers::consoleblock(o).find(" 0.25 1/A^2 (refined coefficient"), std::string::npos);
  EXPECT_NE(writers::reductiontext(o).find("coefficient 0.25 1/A^2"), std::string::npos);
}

// The averaged mode's lines, for subsets made by hand: an exact fit, a subset without a cell.
TEST(ConsoleBlock, AveragedExactFitAndASubsetWithoutCell) {
  const auto a = exactcubic();
  results::DataSetOutcome o = cubicoutcome();
  results::applyaverage(*a, o);
  const std::string block = writers::consoleblock(o);
  // The names in 54 columns, the chi-square in 12, AICc in 10, the weight in 8: only the cell
  // alone carries weight; of the others 14 are admitted, the three-term one without a cell is not.
  EXPECT_NE(block.find("    none" + std::string(50 + 11, ' ') + "0 undefined   1.000\n"),
            std::string::npos)
      << block;
  // With the row for no term this makes 16 subsets, every choice out of the four error terms. The
  // subset that is not admitted is only counted here, so its reason must not appear, as the next
  // check demands.
  EXPECT_NE(block.find("    15 more: 14 admitted with weight below 0.001, 1 not admitted\n"),
            std::string::npos)
      << block;
  EXPECT_EQ(block.find("not admitted: no cell formed"), std::string::npos) << block;
  EXPECT_NE(block.find("  importance    zero shift 0.000, displacement 0.000, transparency 0.000, "
                       "flat specimen 0.000\n"),
            std::string::npos)
      << block;
  // The cell alone holds no term: neither determined nor indicated.
  EXPECT_NE(block.find("  top weight    1.000 (none); its error terms and lines are shown\n"),
            std::string::npos)
      << block;
}

TEST(ConsoleBlock, OtherModesHaveNoAveragedLines) {
  // The same fixture as above but without applyaverage, so the lines checked there can come only
  // from the averaged mode.
  const std::string block = writers::consoleblock(cubicoutcome());
  EXPECT_EQ(block.find("averaged"), std::string::npos) << block;
  EXPECT_EQ(block.find("top weight"), std::string::npos) << block;
}

}  // namespace
