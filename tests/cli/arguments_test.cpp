// The command line's options: what each sets, and the one usage line for each kind of mistake.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/help.h"

namespace {

using cli::parsearguments;
using cli::TermsChoice;

// Covers both ways to give a value, after the option and joined by an equals sign, with a data set
// name in between. After -- nothing is an option any more, so "--odd name" becomes a data set in
// spite of its dashes.
TEST(Arguments, OptionsAndNames) {
  const auto p = parsearguments({"--terms", "displacement,zero", "a.tva", "--cif=out.cif", "--json",
                                 "-", "--report", "r.out", "--", "--odd name"});
  ASSERT_FALSE(p.error);
  const cli::Options& o = p.options;
  EXPECT_EQ(o.datasets, (std::vector<std::string>{"a.tva", "--odd name"}));
  EXPECT_EQ(o.terms, TermsChoice::user_defined);
  // The list named displacement before zero; each name sets its own flag, so the order has no
  // effect, and terms not named stay off.
  EXPECT_TRUE(o.selection.zero_shift);
  EXPECT_TRUE(o.selection.displacement);
  EXPECT_FALSE(o.selection.transparency);
  EXPECT_FALSE(o.selection.flat_specimen);
  EXPECT_EQ(o.selection.mode, cellrefine::RefinementMode::user_defined);
  EXPECT_EQ(o.cif, "out.cif");
  // A single dash is kept as typed rather than taken for an option; it stands for standard output.
  EXPECT_EQ(o.json, "-");
  EXPECT_EQ(o.report, "r.out");
  EXPECT_FALSE(o.known);
}

// The series options mix freely with a data set name, and the file given to --series does not end
// up among the data sets.
TEST(Arguments, SeriesOptions) {
  const auto p =
      parsearguments({"--series", "t.csv", "a.tva", "--table=-", "--series-plot", "s.svg"});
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
  // The first three rows all select 0 terms, so the count alone cannot tell them apart: the terms
  // field has to be read as well. "none" is a user-defined choice with an empty list, not a mode
  // of its own.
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
  // Without --terms the averaged refinement is chosen, not the empty user-defined one.
  EXPECT_EQ(byDefault.options.terms, TermsChoice::average);
}

TEST(Arguments, KnownCorrectionsRefineTheCellAlone) {
  // One --known option carries all the corrections as a comma-separated list. The value 1D0 has a
  // Fortran exponent letter and reads as 1.0.
  const auto p = parsearguments({"--known", "zero=-0.05,mu=10,thickness=0.5,slit=1D0", "x"});
  ASSERT_FALSE(p.error) << p.error->message;
  // The settings are present only when --known was given, so this check has to come before the
  // dereference below.
  ASSERT_TRUE(p.options.known);
  const cellrefine::CorrectionSettings& c = *p.options.known;
  EXPECT_TRUE(c.applied);
  EXPECT_EQ(c.zero_shift, -0.05);
  EXPECT_EQ(c.displacement, 0.0);  // not given: 0
  EXPECT_EQ(c.absorption, 10.0);
  EXPECT_EQ(c.thickness, 0.5);
  EXPECT_EQ(c.divergence_slit, 1.0);  // the data set's number forms
  // --known switches to the user-defined mode by itself, with no term selected, although --terms
  // was not given and would otherwise mean average.
  EXPECT_EQ(p.options.terms, TermsChoice::user_defined);
  EXPECT_EQ(cellrefine::errorterms(p.options.selection), 0);
  // With --terms none the pair is no conflict.
  EXPECT_FALSE(parsearguments({"--terms", "none", "--known", "zero=0.1", "x"}).error);
}

// The options of the statistics: weights, the floor, outliers, named lines and the F-test's level.
TEST(Arguments, WeightsOutliersExclusionsAndTheLevel) {
  // --exclude may be repeated and adds one line each time, unlike the options that are refused
  // when given twice. Indices may carry either sign, and a joined value that starts with a minus
  // is still a value.
  const auto p = parsearguments({"--sigma", "--sigma-floor=0.002", "--reject-outliers", "--exclude",
                                 "1,1,1", "--exclude=-2,0,+4", "x"});
  ASSERT_FALSE(p.error) << p.error->message;
  const cli::Options& o = p.options;
  EXPECT_TRUE(o.sigma);
  EXPECT_EQ(o.sigma_floor, 0.002);
  EXPECT_TRUE(o.reject_outliers);
  EXPECT_EQ(o.excluded, (std::vector<std::array<int, 3>>{{1, 1, 1}, {-2, 0, 4}}));
  // The level is 0.9 even when not given. Setting it needs --terms auto, which is why the next
  // call has both.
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
  // Help is a complete command line by itself: the rule that at least one data set must be named
  // does not apply to it.
  EXPECT_TRUE(parsearguments({"--help"}).options.help);
  EXPECT_TRUE(parsearguments({"-h"}).options.help);
  EXPECT_TRUE(parsearguments({"--version"}).options.version);
  EXPECT_FALSE(parsearguments({"--help"}).error);  // no data set needed
}

TEST(Arguments, UsageErrorsNameTheOption) {
  struct Case {
    // The arguments without the program name, as parsearguments takes them; an empty vector is a
    // command line with nothing on it.
    std::vector<std::string> args;
    const char* line;
  };
  // Each row holds the whole usage line: program, the option at fault, then the reason. In a
  // conflict the option blamed does not depend on the order typed: --known is named whether
  // --terms comes before or after it, and --table is named against --cif even when it comes first.
  // A comma always splits the --known list, so "mu=1,5" fails on the item "5". An empty value
  // counts as a missing one, joined or separate, and "-0.5" after --level is read as its value,
  // not as an option.
  const Case cases[] = {
      {{"--bogus", "x"}, "torvanew: --bogus: unknown option"},
      {{"-x", "x"}, "torvanew: -x: unknown option"},
      {{"--terms"}, "torvanew: --terms: needs a value"},
      {{"x", "--cif"}, "torvanew: --cif: needs a value"},
      {{"--json=", "x"}, "torvanew: --json: needs a value"},
      {{"--terms", "zero_shift", "x"},
       "torvanew: --terms: unknown term 'zero_shift' (average, auto, none, or a list of zero, "
       "displacement, "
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
      {{"--cif", "-", "--json", "-", "x"},
       "torvanew: --json: standard output already carries the CIF (--cif -)"},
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
      {{"--level", "0.95", "x"},
       "torvanew: --level: the F-test's level is the automatic mode's: give --terms auto"},
      {{"--level", "0.9", "--level", "0.95", "--terms", "auto", "x"},
       "torvanew: --level: given twice"},
      {{"--sigma=yes", "x"}, "torvanew: --sigma: takes no value"},
      {{"--sigma", "--sigma", "x"}, "torvanew: --sigma: given twice"},
      {{"--sigma-floor", "0.002", "x"},
       "torvanew: --sigma-floor: the floor is under the lines' sigma: give --sigma too"},
      {{"--sigma", "--sigma-floor", "-1", "x"},
       "torvanew: --sigma-floor: the floor under sigma is 0 or more degrees"},
      {{"--reject-outliers", "--terms", "auto", "x"},
       "torvanew: --reject-outliers: outliers are rejected from the averaged refinement: not with "
       "--terms or --known"},
      {{"--reject-outliers", "--known", "zero=0.1", "x"},
       "torvanew: --reject-outliers: outliers are rejected from the averaged refinement: not with "
       "--terms or --known"},
      {{"--exclude", "1,1", "x"}, "torvanew: --exclude: '1,1' is not H,K,L (three integers)"},
      {{"--exclude", "1,1,x", "x"}, "torvanew: --exclude: '1,1,x' is not H,K,L (three integers)"},
      {{"--exclude", "1,-,1", "x"}, "torvanew: --exclude: '1,-,1' is not H,K,L (three integers)"},
      {{"--series", "-", "x"},
       "torvanew: --series: needs a file name (the series is not read from standard input)"},
      {{"--series-plot", "-", "x"},
       "torvanew: --series-plot: needs a file name (the plot is not written to standard output)"},
      {{"--table", "a", "--table=b", "x"}, "torvanew: --table: given twice"},
      {{"--series", "", "x"}, "torvanew: --series: needs a value"},
      {{"--json", "-", "--table", "-", "x"},
       "torvanew: --table: standard output already carries the JSON (--json -)"},
      {{"--table", "-", "--cif", "-", "x"},
       "torvanew: --table: standard output already carries the CIF (--cif -)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto p = parsearguments(c.args);
    // The error is dereferenced in the next line, so a row that parses without one must end the
    // test here.
    ASSERT_TRUE(p.error);
    EXPECT_EQ(cli::usageline(*p.error), c.line);
  }
}

}  // namespace

namespace {

// What a format may lack, and which format it is: each value as typed, a name or a code.
TEST(Arguments, ReadingOptions) {
  // Names are accepted in place of numbers: CuKa1 stands for its wavelength, and Tetragonal for
  // code 6, with the capital letter making no difference. The lone dash near the end is a data
  // set, standard input, and keeps its place in the list.
  const auto p = parsearguments({"--format", "table", "--wavelength", "CuKa1", "--system",
                                 "Tetragonal", "--cell", "4,4,6.5,90,90,90", "--radius=185",
                                 "--files-from", "list", "-", "a.csv"});
  ASSERT_FALSE(p.error) << p.error->message;
  const cli::Options& o = p.options;
  EXPECT_EQ(o.format, readers::Format::table);
  EXPECT_EQ(o.given.wavelength, 1.5405929);
  EXPECT_EQ(o.given.system_code, 6);
  // The cell is optional, so its presence is checked before its members are read.
  ASSERT_TRUE(o.given.cell);
  EXPECT_EQ(o.given.cell->c, 6.5);
  EXPECT_EQ(o.given.cell->gamma, 90.0);
  EXPECT_EQ(o.given.radius, 185.0);
  EXPECT_EQ(o.files_from, (std::vector<std::string>{"list"}));
  EXPECT_EQ(o.datasets, (std::vector<std::string>{"-", "a.csv"}));
  // A crystal system typed as a digit is taken as the code itself, so names and numbers end in the
  // same field.
  EXPECT_EQ(
      parsearguments({"--wavelength", "0.70932", "--system", "4", "x"}).options.given.system_code,
      4);
  EXPECT_EQ(parsearguments({"--wavelength", "0.70932", "x"}).options.given.wavelength, 0.70932);
  // A list of names alone is enough.
  EXPECT_FALSE(parsearguments({"--files-from", "-"}).error);

  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  // The limits are exclusive: a radius of 0 and an angle of 180 are both refused.
  // "5,64,5.64,5.64,90,90,90" has a decimal comma, which makes seven values instead of six.
  // Repeating --system is an error even with the same value. Standard input counts once over data
  // sets and --files-from together, so one use in each is already too many, and the dash itself is
  // named as the culprit.
  const Case cases[] = {
      {{"--format", "csv", "x"}, "torvanew: --format: unknown format 'csv' (tva, table, cif)"},
      {{"--wavelength", "Cu", "x"},
       "torvanew: --wavelength: 'Cu' is neither a wavelength in A nor a name (CuKa1, CuKa, MoKa1, "
       "CoKa1, CrKa1, "
       "FeKa1, AgKa1)"},
      {{"--wavelength", "-1.5", "x"},
       "torvanew: --wavelength: '-1.5' is not above 0 (wavelength in A)"},
      {{"--radius", "0", "x"}, "torvanew: --radius: '0' is not above 0 (goniometer radius in mm)"},
      {{"--system", "8", "x"},
       "torvanew: --system: unknown crystal system '8' (triclinic, monoclinic, orthorhombic, "
       "hexagonal, "
       "rhombohedral, tetragonal, cubic, or 1 to 7)"},
      {{"--cell", "5.64,5.64,5.64", "x"},
       "torvanew: --cell: needs six values a,b,c,alpha,beta,gamma (A and degrees)"},
      {{"--cell", "5,64,5.64,5.64,90,90,90", "x"},
       "torvanew: --cell: needs six values a,b,c,alpha,beta,gamma (A and degrees)"},
      {{"--cell", "5.64,5.64,5.64,90,90,180", "x"},
       "torvanew: --cell: '180' is not below 180 degrees (gamma)"},
      {{"--cell", "5.64,5.64,x,90,90,90", "x"}, "torvanew: --cell: 'x' is not a number (c)"},
      {{"--system", "7", "--system", "7", "x"}, "torvanew: --system: given twice"},
      {{"-", "-"}, "torvanew: -: standard input is named twice (it can be read once)"},
      {{"--files-from", "-", "-"},
       "torvanew: -: standard input is named twice (it can be read once)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parsearguments(c.args);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(cli::usageline(*got.error), c.line);
  }
}

}  // namespace

namespace {

// A short option is its long one, its value after it or joined to it; a mistyped long option is
// told the nearest one, a far one is not.
TEST(Arguments, ShortOptionsAndTheNearestName) {
  // Shows the value of a short option both after it (-t zero) and joined to it (-jout.json, -s7).
  // The dash after -c is the value of that option, so it is not counted as a data set read from
  // standard input.
  const auto p = parsearguments(
      {"-t", "zero", "-jout.json", "-c", "-", "-w", "CuKa", "-s7", "-f", "cif", "x"});
  ASSERT_FALSE(p.error) << p.error->message;
  EXPECT_TRUE(p.options.selection.zero_shift);
  EXPECT_EQ(p.options.json, "out.json");
  EXPECT_EQ(p.options.cif, "-");
  EXPECT_EQ(p.options.given.system_code, 7);
  EXPECT_EQ(p.options.format, readers::Format::cif);
  EXPECT_TRUE(parsearguments({"-V"}).options.version);
  // After -- even a valid short option and its value are plain data set names.
  EXPECT_EQ(parsearguments({"--", "-t", "auto"}).options.datasets,
            (std::vector<std::string>{"-t", "auto"}));

  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  // The suggestion covers a letter left out or added and also a shortened name: --rep is three
  // letters short of --report and still finds it. --pressure is near to nothing and gets the plain
  // message. Short options cannot be bundled, so -hV is unknown although -h and -V both exist. A
  // missing value after -t is reported under the long name, --terms.
  const Case cases[] = {
      {{"--term", "auto", "x"}, "torvanew: --term: unknown option; did you mean --terms?"},
      {{"--terms-", "auto", "x"}, "torvanew: --terms-: unknown option; did you mean --terms?"},
      {{"--rep", "r", "x"}, "torvanew: --rep: unknown option; did you mean --report?"},
      {{"--file-from", "l"}, "torvanew: --file-from: unknown option; did you mean --files-from?"},
      {{"--pressure", "x"}, "torvanew: --pressure: unknown option"},
      {{"-hV"}, "torvanew: -hV: unknown option"},
      {{"-t"}, "torvanew: --terms: needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parsearguments(c.args);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(cli::usageline(*got.error), c.line);
  }
  // Every option of the table that --help is written from is one the parser takes.
  for (const cli::OptionInfo& option : cli::options()) {
    // The table lists -- too, but it marks the end of the options and is not one itself.
    if (std::string(option.name) == "--") continue;
    SCOPED_TRACE(option.name);
    std::vector<std::string> args = {option.name};
    // A null value text marks an option that takes none. "1" is just a filler for the others and
    // need not be valid: --cell, for one, wants six values.
    if (option.value != nullptr) args.push_back("1");
    // A data set name, so that an option with nothing else wrong does not fail for want of one.
    args.push_back("x");
    const auto got = parsearguments(args);
    if (got.error) {
      // Other errors are allowed here, since the filler value or a missing partner option can
      // cause them: --format 1 is an unknown format and --level 1 is out of range. Only the
      // message "unknown option" shows that the help table and the parser have drifted apart.
      EXPECT_EQ(got.error->message.find("unknown option"), std::string::npos) << got.error->message;
    }
  }
}

}  // namespace
