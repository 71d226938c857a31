// The command line's options: what each sets, and the one usage line for each kind of mistake.
#include "cli/arguments.h"

#include <gtest/gtest.h>

namespace {

using cli::parsearguments;
using cli::TermsChoice;

TEST(Arguments, OptionsAndNames) {
  const auto p = parsearguments({"--terms", "displacement,zero", "a.tva", "--cif=out.cif",
                                 "--json", "-", "--report", "r.out", "--", "--odd name"});
  ASSERT_FALSE(p.error);
  const cli::Options& o = p.options;
  EXPECT_EQ(o.datasets, (std::vector<std::string>{"a.tva", "--odd name"}));
  EXPECT_EQ(o.terms, TermsChoice::user_defined);
  EXPECT_TRUE(o.selection.zero_shift);
  EXPECT_TRUE(o.selection.displacement);
  EXPECT_FALSE(o.selection.transparency);
  EXPECT_FALSE(o.selection.flat_specimen);
  EXPECT_EQ(o.selection.mode, cellrefine::RefinementMode::user_defined);
  EXPECT_EQ(o.cif, "out.cif");
  EXPECT_EQ(o.json, "-");
  EXPECT_EQ(o.report, "r.out");
  EXPECT_FALSE(o.known);
}

TEST(Arguments, SeriesOptions) {
  const auto p = parsearguments({"--series", "t.csv", "a.tva", "--table=-", "--series-plot", "s.svg"});
  ASSERT_FALSE(p.error);
  EXPECT_EQ(p.options.series, "t.csv");
  EXPECT_EQ(p.options.table, "-");
  EXPECT_EQ(p.options.series_plot, "s.svg");
  EXPECT_EQ(p.options.datasets, std::vector<std::string>{"a.tva"});
}

TEST(Arguments, TermsChoices) {
  struct Case {
    const char* terms;
    TermsChoice want;
    int count;  // terms selected
  };
  const Case cases[] = {
      {"average", TermsChoice::average, 0},
      {"auto", TermsChoice::automatic, 0},
      {"none", TermsChoice::user_defined, 0},
      {"flat", TermsChoice::user_defined, 1},
      {"zero,displacement,transparency,flat", TermsChoice::user_defined, 4},
      {"transparency,zero", TermsChoice::user_defined, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms);
    const auto p = parsearguments({"--terms", c.terms, "x"});
    ASSERT_FALSE(p.error) << p.error->message;
    EXPECT_EQ(p.options.terms, c.want);
    EXPECT_EQ(cellrefine::errorterms(p.options.selection), c.count);
  }
  const auto byDefault = parsearguments({"x"});
  EXPECT_EQ(byDefault.options.terms, TermsChoice::average);
}

TEST(Arguments, KnownCorrectionsRefineTheCellAlone) {
  const auto p = parsearguments({"--known", "zero=-0.05,mu=10,thickness=0.5,slit=1D0", "x"});
  ASSERT_FALSE(p.error) << p.error->message;
  ASSERT_TRUE(p.options.known);
  const cellrefine::CorrectionSettings& c = *p.options.known;
  EXPECT_TRUE(c.applied);
  EXPECT_EQ(c.zero_shift, -0.05);
  EXPECT_EQ(c.displacement, 0.0);  // not given: 0
  EXPECT_EQ(c.absorption, 10.0);
  EXPECT_EQ(c.thickness, 0.5);
  EXPECT_EQ(c.divergence_slit, 1.0);  // the data set's number forms
  EXPECT_EQ(p.options.terms, TermsChoice::user_defined);
  EXPECT_EQ(cellrefine::errorterms(p.options.selection), 0);
  // With --terms none the pair is no conflict.
  EXPECT_FALSE(parsearguments({"--terms", "none", "--known", "zero=0.1", "x"}).error);
}

// The options of the statistics: weights, the floor, outliers, named lines and the F-test's level.
TEST(Arguments, WeightsOutliersExclusionsAndTheLevel) {
  const auto p = parsearguments({"--sigma", "--sigma-floor=0.002", "--reject-outliers", "--exclude", "1,1,1",
                                 "--exclude=-2,0,+4", "x"});
  ASSERT_FALSE(p.error) << p.error->message;
  const cli::Options& o = p.options;
  EXPECT_TRUE(o.sigma);
  EXPECT_EQ(o.sigma_floor, 0.002);
  EXPECT_TRUE(o.reject_outliers);
  EXPECT_EQ(o.excluded, (std::vector<std::array<int, 3>>{{1, 1, 1}, {-2, 0, 4}}));
  EXPECT_EQ(o.level, 0.9);
  const auto level = parsearguments({"--terms", "auto", "--level", "0.95", "x"});
  ASSERT_FALSE(level.error) << level.error->message;
  EXPECT_EQ(level.options.level, 0.95);
  const auto plain = parsearguments({"x"});
  EXPECT_FALSE(plain.options.sigma);
  EXPECT_FALSE(plain.options.sigma_floor);
  EXPECT_FALSE(plain.options.reject_outliers);
  EXPECT_TRUE(plain.options.excluded.empty());
}

TEST(Arguments, HelpAndVersion) {
  EXPECT_TRUE(parsearguments({"--help"}).options.help);
  EXPECT_TRUE(parsearguments({"-h"}).options.help);
  EXPECT_TRUE(parsearguments({"--version"}).options.version);
  EXPECT_FALSE(parsearguments({"--help"}).error);  // no data set needed
}

TEST(Arguments, UsageErrorsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"--bogus", "x"}, "torvanew: --bogus: unknown option"},
      {{"-x", "x"}, "torvanew: -x: unknown option"},
      {{"--terms"}, "torvanew: --terms: needs a value"},
      {{"x", "--cif"}, "torvanew: --cif: needs a value"},
      {{"--json=", "x"}, "torvanew: --json: needs a value"},
      {{"--terms", "zero_shift", "x"},
       "torvanew: --terms: unknown term 'zero_shift' (average, auto, none, or a list of zero, displacement, "
       "transparency, flat)"},
      {{"--terms", "zero,", "x"},
       "torvanew: --terms: unknown term '' (average, auto, none, or a list of zero, displacement, "
       "transparency, flat)"},
      {{"--terms", "zero,zero", "x"}, "torvanew: --terms: term 'zero' given twice"},
      {{"--terms", "auto", "--terms", "none", "x"}, "torvanew: --terms: given twice"},
      {{"--known", "zero", "x"}, "torvanew: --known: 'zero' is not NAME=VALUE"},
      {{"--known", "shift=1", "x"},
       "torvanew: --known: unknown correction 'shift' (zero, displacement, mu, thickness, slit)"},
      {{"--known", "mu=1,5", "x"}, "torvanew: --known: '5' is not NAME=VALUE"},
      {{"--known", "mu=abc", "x"}, "torvanew: --known: 'abc' is not a number (mu)"},
      {{"--known", "mu=", "x"}, "torvanew: --known: '' is not a number (mu)"},
      {{"--known", "mu=1,mu=2", "x"}, "torvanew: --known: correction 'mu' given twice"},
      {{"--known", "zero=1", "--known", "mu=2", "x"}, "torvanew: --known: given twice"},
      {{"--known", "zero=0.1", "--terms", "auto", "x"},
       "torvanew: --known: the known corrections are applied with the cell alone: not with --terms "
       "other than none"},
      {{"--terms", "zero", "--known", "zero=0.1", "x"},
       "torvanew: --known: the known corrections are applied with the cell alone: not with --terms "
       "other than none"},
      {{"--cif", "-", "--json", "-", "x"}, "torvanew: --json: standard output already carries the CIF (--cif -)"},
      {{"--report", "-", "x"},
       "torvanew: --report: needs a file name (the report is not written to standard output)"},
      {{"--cif", "a", "--cif", "b", "x"}, "torvanew: --cif: given twice"},
      {{"--help=yes"}, "torvanew: --help: takes no value"},
      {{"--terms", "none"}, "torvanew: DATASET: no data set named"},
      {{}, "torvanew: DATASET: no data set named"},
      {{"--level", "1", "--terms", "auto", "x"},
       "torvanew: --level: the F-test's level lies between 0 and 1 (0.9 unless given)"},
      {{"--level", "0", "--terms", "auto", "x"},
       "torvanew: --level: the F-test's level lies between 0 and 1 (0.9 unless given)"},
      {{"--level", "-0.5", "--terms", "auto", "x"},
       "torvanew: --level: the F-test's level lies between 0 and 1 (0.9 unless given)"},
      {{"--level", "nine", "--terms", "auto", "x"}, "torvanew: --level: 'nine' is not a number"},
      {{"--level", "0.95", "x"}, "torvanew: --level: the F-test's level is the automatic mode's: give --terms auto"},
      {{"--level", "0.9", "--level", "0.95", "--terms", "auto", "x"}, "torvanew: --level: given twice"},
      {{"--sigma=yes", "x"}, "torvanew: --sigma: takes no value"},
      {{"--sigma", "--sigma", "x"}, "torvanew: --sigma: given twice"},
      {{"--sigma-floor", "0.002", "x"}, "torvanew: --sigma-floor: the floor is under the lines' sigma: give --sigma too"},
      {{"--sigma", "--sigma-floor", "-1", "x"}, "torvanew: --sigma-floor: the floor under sigma is 0 or more degrees"},
      {{"--reject-outliers", "--terms", "auto", "x"},
       "torvanew: --reject-outliers: outliers are rejected from the averaged refinement: not with --terms or --known"},
      {{"--reject-outliers", "--known", "zero=0.1", "x"},
       "torvanew: --reject-outliers: outliers are rejected from the averaged refinement: not with --terms or --known"},
      {{"--exclude", "1,1", "x"}, "torvanew: --exclude: '1,1' is not H,K,L (three integers)"},
      {{"--exclude", "1,1,x", "x"}, "torvanew: --exclude: '1,1,x' is not H,K,L (three integers)"},
      {{"--exclude", "1,-,1", "x"}, "torvanew: --exclude: '1,-,1' is not H,K,L (three integers)"},
      {{"--series", "-", "x"},
       "torvanew: --series: needs a file name (the series is not read from standard input)"},
      {{"--series-plot", "-", "x"},
       "torvanew: --series-plot: needs a file name (the plot is not written to standard output)"},
      {{"--table", "a", "--table=b", "x"}, "torvanew: --table: given twice"},
      {{"--series", "", "x"}, "torvanew: --series: needs a value"},
      {{"--json", "-", "--table", "-", "x"}, "torvanew: --table: standard output already carries the JSON (--json -)"},
      {{"--table", "-", "--cif", "-", "x"}, "torvanew: --table: standard output already carries the CIF (--cif -)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto p = parsearguments(c.args);
    ASSERT_TRUE(p.error);
    EXPECT_EQ(cli::usageline(*p.error), c.line);
  }
}

}  // namespace
