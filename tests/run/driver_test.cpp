// The file-name rule and the checks that refuse a data set before its refinement.
#include "run/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "results/refusal.h"
#include "run/data_set_file.h"

namespace {

using cellrefine::DataSet;
using cellrefine::ErrorTermSelection;
using cellrefine::RefinementMode;

std::string padded(std::string s) {
  s.resize(16, ' ');
  return s;
}

TEST(FileNameRule, DataSetNames) {
  struct Case {
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"", "TORVA.TVA"},                         // nothing typed: the default
      {"      ", "TORVA.TVA"},                   // only blanks count as nothing
      {"sample", "sample.tva"},                  // no extension: the lower-case one appended
      {"SAMPLE.TVA", "SAMPLE.TVA"},              // upper-case extension kept
      {"sample.tva", "sample.tva"},              // lower-case extension kept
      {"sample.Tva", "sample.Tva.tva"},          // a mixture of cases is no extension
      {"sample.TVA   ", "sample.TVA"},           // trailing blanks are not part of the name
      {"ab", "ab.tva"},                          // shorter than an extension
      {"TVA", "TVA.tva"},                        // three characters cannot end in ".TVA"
      {".TVA", ".TVA"},                          // exactly the extension
      {"  ab", "  ab.tva"},                      // leading blanks stay (the open strips them)
      {"a b", "a b.tva"},                        // an inner blank belongs to the name
      {"abcdefghijkl", "abcdefghijkl.tva"},      // 12 + 4 fills the holder exactly
      {"abcdefghijklm", "abcdefghijklm.tv"},     // 13: the extension loses its last character
      {"abcdefghijklmn", "abcdefghijklmn.t"},    // 14: two characters of it left
      {"abcdefghijklmnop", "abcdefghijklmnop"},  // 16: none of it left
      {"abcdefghijkl.tva", "abcdefghijkl.tva"},  // 16 with the extension: unchanged
      {"sample.OUT", "sample.OUT.tva"},          // the other file's extension is no extension here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(run::formname(padded(c.typed), "TORVA.TVA", ".TVA", ".tva"), padded(c.want));
  }
}

TEST(FileNameRule, ReportNames) {
  struct Case {
    const char* typed;
    const char* want;
  };
  const Case cases[] = {
      {"", "TORVA.OUT"},
      {"result", "result.out"},
      {"RESULT.OUT", "RESULT.OUT"},
      {"result.out", "result.out"},
      {"result.Out", "result.Out.out"},
      {"result.TVA", "result.TVA.out"},
      {"dir/x", "dir/x.out"},  // any name is accepted; only the open decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(run::formname(padded(c.typed), "TORVA.OUT", ".OUT", ".out"), padded(c.want));
  }
}

TEST(FileNameRule, TrimmedLengthCountsOnlyBlanks) {
  struct Case {
    std::string holder;
    int want;
  };
  const Case cases[] = {
      {"                ", 0},  {"a               ", 1},
      {"  a             ", 3},  {"a\t              ", 2},  // a tab is not a trailing blank
      {"abcdefghijklmnop", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    EXPECT_EQ(run::trimmedlength(c.holder), c.want);
  }
}

// A cubic data set of four good lines; each case spoils one thing.
DataSet goodcubic() {
  DataSet d;
  d.wavelength = 1.5405929;
  d.goniometer_radius = 185;
  d.system_code = 7;
  d.trial_cell = {5.43, 5.43, 5.43, 90, 90, 90};
  const int hkl[4][3] = {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}};
  const double two_theta[4] = {28.44, 47.30, 56.12, 69.13};
  d.reflections.resize(4);
  for (int i = 0; i < 4; ++i) {
    cellrefine::Reflection& r = d.reflections[static_cast<std::size_t>(i)];
    r.h = hkl[i][0];
    r.k = hkl[i][1];
    r.l = hkl[i][2];
    r.two_theta_obs = two_theta[i];
    r.theta = two_theta[i] * 3.14159265358979323846 / 360;
  }
  return d;
}

TEST(Refusal, ReasonsInTheirOrderAndTheirWording) {
  ErrorTermSelection automatic;
  ErrorTermSelection user;
  user.mode = RefinementMode::user_defined;
  ErrorTermSelection user3 = user;
  user3.zero_shift = user3.displacement = user3.flat_specimen = true;
  ErrorTermSelection user2 = user;
  user2.zero_shift = user2.transparency = true;
  // Flags left from an earlier automatic data set do not count in automatic mode.
  ErrorTermSelection automatic_with_flags = automatic;
  automatic_with_flags.zero_shift = automatic_with_flags.displacement = true;

  struct Case {
    const char* what;
    void (*spoil)(DataSet&);
    int count;  // as readrefl returned it: 301 when the file held more lines than are stored
    const ErrorTermSelection* selection;
    const char* want;
  };
  const Case cases[] = {
      {"a good data set", [](DataSet&) {}, 4, &automatic, ""},
      {"code 0", [](DataSet& d) { d.system_code = 0; }, 4, &automatic,
       "crystal system code 0 is not 1 to 7"},
      {"code 8", [](DataSet& d) { d.system_code = 8; }, 4, &automatic,
       "crystal system code 8 is not 1 to 7"},
      {"negative code", [](DataSet& d) { d.system_code = -12; }, 4, &automatic,
       "crystal system code -12 is not 1 to 7"},
      {"code before count", [](DataSet& d) { d.system_code = 9; }, 301, &automatic,
       "crystal system code 9 is not 1 to 7"},
      {"301 lines", [](DataSet&) {}, 301, &automatic, "more than 300 reflections"},
      {"count before the cell", [](DataSet& d) { d.trial_cell.a = 0; }, 301, &automatic,
       "more than 300 reflections"},
      {"one line for one cell term", [](DataSet& d) { d.reflections.resize(1); }, 1, &automatic,
       "1 reflections for 1 parameters"},
      {"no lines", [](DataSet& d) { d.reflections.clear(); }, 0, &automatic,
       "0 reflections for 1 parameters"},
      {"4 lines, 1 + 3 terms", [](DataSet&) {}, 4, &user3, "4 reflections for 4 parameters"},
      {"4 lines, 1 + 2 terms", [](DataSet&) {}, 4, &user2, ""},
      {"automatic counts only the cell", [](DataSet&) {}, 4, &automatic_with_flags, ""},
      {"triclinic, 4 lines",
       [](DataSet& d) {
         d.system_code = 1;
         d.trial_cell = {5, 6, 7, 80, 85, 95};
       },
       4, &automatic, "4 reflections for 6 parameters"},
      {"zero edge", [](DataSet& d) { d.trial_cell.b = 0; }, 4, &automatic,
       "the trial cell describes no cell"},
      {"negative edge", [](DataSet& d) { d.trial_cell.c = -5.43; }, 4, &automatic,
       "the trial cell describes no cell"},
      {"angles that close no cell",
       [](DataSet& d) {
         d.trial_cell.alpha = d.trial_cell.beta = 60;
         d.trial_cell.gamma = 150;
       },
       4, &automatic, "the trial cell describes no cell"},
      {"all angles 0",
       [](DataSet& d) { d.trial_cell.alpha = d.trial_cell.beta = d.trial_cell.gamma = 0; }, 4,
       &automatic, "the trial cell describes no cell"},
      {"cell before lines",
       [](DataSet& d) {
         d.trial_cell.a = 0;
         d.reflections[0].h = 0;
         d.reflections[0].k = 0;
         d.reflections[0].l = 0;
       },
       4, &automatic, "the trial cell describes no cell"},
      {"indices 0 0 0",
       [](DataSet& d) {
         d.reflections[2] = {};
         d.reflections[2].theta = 0.3;
       },
       4, &automatic, "reflection 3 has indices 0 0 0"},
      {"two-theta 0", [](DataSet& d) { d.reflections[1].theta = 0; }, 4, &automatic,
       "reflection 2 (2 2 0) has two-theta outside 0 to 180"},
      {"two-theta negative",
       [](DataSet& d) {
         d.reflections[3].h = -4;
         d.reflections[3].theta = -0.01;
       },
       4, &automatic, "reflection 4 (-4 0 0) has two-theta outside 0 to 180"},
      {"two-theta above 180", [](DataSet& d) { d.reflections[0].theta = 1.6; }, 4, &automatic,
       "reflection 1 (1 1 1) has two-theta outside 0 to 180"},
      {"the first bad line decides",
       [](DataSet& d) {
         d.reflections[1].theta = 2;
         d.reflections[2] = {};
       },
       4, &automatic, "reflection 2 (2 2 0) has two-theta outside 0 to 180"},
      {"0 0 0 first",
       [](DataSet& d) {
         d.reflections[1] = {};
         d.reflections[2].theta = 2;
       },
       4, &automatic, "reflection 2 has indices 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet d = goodcubic();
    c.spoil(d);
    d.too_many = c.count == run::too_many_reflections;
    EXPECT_EQ(results::refusaltext(d, cellrefine::checkdataset(d, *c.selection)), c.want);
  }
}

}  // namespace
