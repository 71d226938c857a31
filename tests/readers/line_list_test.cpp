// Completing a line list into a data set: values from the file or the options, contradictions
// refused, the trial cell fitted where none is given, and halite in every form refining to one
// cell.
#include "readers/line_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "readers/halite.h"

namespace {

using readers::Completed;
using readers::CompletionError;
using readers::CompletionOptions;
using readers::LineList;
using readers::Position;

// Halite's twelve lines with no wavelength, system, radius or cell of their own, so a test
// supplies these through the options or sets them on the list. For d-spacings, lambda is the
// wavelength at which the table's angles are turned into d.
LineList halitelist(Position p = Position::two_theta, double lambda = halite::wavelength) {
  LineList list;
  list.name = "halite.csv";
  list.title = "NaCl";
  list.positions = p;
  int line = 2;
  for (const halite::Line& l : halite::lines()) {
    // The first line, 27.3473 degrees at 1.54056 A, becomes d = 1.54056 / (2 sin 13.67365) = about
    // 3.2585 A.
    list.lines.push_back({l.h, l.k, l.l,
                          p == Position::d ? halite::dof(l.two_theta, lambda) : l.two_theta, l.aux,
                          line++});
  }
  return list;
}

// Leaves radius and cell unset, so the trial cell has to be formed from the lines. Passing nullopt
// leaves the wavelength out too, which a d-spacing list allows and a two-theta list doesn't.
CompletionOptions cubic(std::optional<double> lambda = halite::wavelength) {
  CompletionOptions o;
  o.wavelength = lambda;
  o.system_code = 7;
  return o;
}

// Unwraps a result that should have succeeded. An error is recorded as a failure with its line and
// text, and an empty Completed is returned so that the test goes on. The result is a copy because
// the argument is usually a temporary that is gone after the call's statement.
Completed completed(const std::variant<Completed, CompletionError>& v) {
  if (const CompletionError* e = std::get_if<CompletionError>(&v))
    ADD_FAILURE() << e->line << ": " << e->what;
  const Completed* c = std::get_if<Completed>(&v);
  return c ? *c : Completed{};
}

// A data set holds 80 bytes of title: a longer one is cut at the start of the character that
// would cross them, so that a UTF-8 title keeps whole characters ("\xc3\xa9" is e acute).
TEST(Completion, ALongTitleIsCutBetweenCharacters) {
  struct Case {
    std::string title;
    std::string want;  // before the blanks that pad it to 80
  };
  const std::string e = "\xc3\xa9";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += e;
  // In the first case 1 + 80 bytes are too many: 39 whole characters fit after the "a", making 79
  // bytes, and one blank pads the rest. In the Latin-1 case the byte \xe9 looks like the start of
  // a longer character, but the z after it can't continue one, so the byte stands alone and is
  // kept as the 80th.
  const Case cases[] = {
      {"a" + forty, "a" + forty.substr(0, 78)},  // the 40th e would take bytes 80 and 81
      {forty + "b", forty},                      // 80 bytes of whole characters
      {std::string(79, 'x') + "\xe2\x82\xac", std::string(79, 'x')},      // a euro sign, 3 bytes
      {std::string(78, 'x') + "\xf0\x9f\x98\x80", std::string(78, 'x')},  // 4 bytes
      {std::string(79, 'x') + "\xe9z",
       std::string(79, 'x') + "\xe9"},  // Latin-1: a byte is a letter
      {std::string(85, 'y'), std::string(80, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LineList list = halitelist();
    list.title = c.title;
    const Completed done = completed(readers::complete(list, cubic()));
    // Length is counted in bytes, for the cut and for the padding alike.
    EXPECT_EQ(done.data.title, c.want + std::string(80 - c.want.size(), ' '));
  }
}

TEST(Completion, FillsTheDataSetAndFormsTheTrialCell) {
  CompletionOptions o = cubic();
  o.radius = 240;
  const Completed c = completed(readers::complete(halitelist(), o));
  const cellrefine::DataSet& d = c.data;
  EXPECT_EQ(d.wavelength, halite::wavelength);
  EXPECT_EQ(d.system_code, 7);
  EXPECT_EQ(d.goniometer_radius, 240);
  EXPECT_TRUE(c.radius_known);
  EXPECT_EQ(d.title, "NaCl" + std::string(76, ' '));
  // Stops the test here on a wrong count, since the loop below indexes twelve reflections.
  ASSERT_EQ(d.count(), 12);
  EXPECT_FALSE(d.too_many);
  // Compared exactly: indices, angles and the fifth values are carried over, not recomputed.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(d.reflections[static_cast<std::size_t>(i)].h,
              halite::lines()[static_cast<std::size_t>(i)].h);
    EXPECT_EQ(d.reflections[static_cast<std::size_t>(i)].two_theta_obs,
              halite::lines()[static_cast<std::size_t>(i)].two_theta);
    EXPECT_EQ(d.reflections[static_cast<std::size_t>(i)].auxiliary,
              halite::lines()[static_cast<std::size_t>(i)].aux);
  }
  // Cubic, each row divided by Q_obs: minimise sum (s x d^2 - 1)^2 over x, so
  // x = sum s d^2 / sum s^2 d^4 and a = 1/sqrt(x).
  double num = 0, den = 0;
  // The expected edge is worked out here without the fit under test. For 1 1 1, s = 3 and d^2 is
  // about 10.618, so s x d^2 is about 31.85, that line's own estimate of a^2; the sums blend the
  // twelve estimates.
  for (const halite::Line& l : halite::lines()) {
    const double s = l.h * l.h + l.k * l.k + l.l * l.l, dd = halite::dof(l.two_theta);
    num += s * dd * dd;
    den += s * s * dd * dd * dd * dd;
  }
  const double a = 1 / std::sqrt(num / den);
  EXPECT_TRUE(c.trial_cell_formed);
  EXPECT_NEAR(d.trial_cell.a, a, 1e-12);
  EXPECT_NEAR(d.trial_cell.c, a, 1e-12);
  EXPECT_NEAR(d.trial_cell.alpha, 90, 1e-9);
  EXPECT_NEAR(d.trial_cell.gamma, 90, 1e-9);
  ASSERT_FALSE(c.notes.empty());
  // The note on the formed cell comes last. Just its opening words are matched, so the text after
  // them may change.
  EXPECT_NE(c.notes.back().find("no trial cell given: formed from the lines"), std::string::npos);
}

TEST(Completion, HaliteInEveryFormRefinesToOneCell) {
  // The reference comes from a data set built by hand, which never passes through complete(), so
  // an error there can't hide in both sides of the comparison.
  const cellrefine::UnitCell reference = halite::cellonly(*halite::tvadataset());
  EXPECT_NEAR(reference.a, 5.641, 0.001);

  struct Case {
    const char* what;
    LineList list;
    CompletionOptions options;
    double tolerance;  // angstrom
  };
  // This list holds all the values itself and so completes with empty options; the other cases get
  // theirs from the options or go without.
  LineList file = halitelist();
  file.wavelength = halite::wavelength;
  file.system_code = 7;
  file.radius = 240;
  file.cell = cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 90};
  const Case cases[] = {
      {"the data set file's values", file, {}, 1e-12},
      {"a table, trial cell formed", halitelist(), cubic(), 1e-12},
      {"d at the file's wavelength", halitelist(Position::d), cubic(), 1e-12},
      // Another wavelength changes the weights of the lines a little, not the cell beyond its esd.
      {"d at a nominal wavelength", halitelist(Position::d), cubic(std::nullopt), 2e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Completed done = completed(readers::complete(c.list, c.options));
    // The refined cells are compared, not the trial cells: the first case starts from 5.64 and the
    // others from a fitted edge, and all must arrive at the same result.
    const cellrefine::UnitCell cell = halite::cellonly(done.data);
    EXPECT_NEAR(cell.a, reference.a, c.tolerance);
    EXPECT_NEAR(cell.c, reference.c, c.tolerance);
    // Just the first case gives a radius; one that nobody gave must not be reported as known.
    EXPECT_EQ(done.radius_known, c.list.radius.has_value());
  }
}

TEST(Completion, ADSpacingListGetsItsAngles) {
  // The d values were made at 1.54056 A and are turned back at the same wavelength, so the table's
  // angles must return to within rounding.
  const Completed at = completed(readers::complete(halitelist(Position::d), cubic()));
  EXPECT_EQ(at.positions, Position::d);
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(at.data.reflections[static_cast<std::size_t>(i)].two_theta_obs,
                halite::lines()[static_cast<std::size_t>(i)].two_theta, 1e-9);
  }
  // Without a wavelength: Cu Ka1 when every line stays below 150 degrees, else one that keeps
  // the smallest d at 120 degrees.
  const Completed nominal =
      completed(readers::complete(halitelist(Position::d), cubic(std::nullopt)));
  // The largest angle is about 130 degrees, under the limit of 150, so Cu Ka1 is kept.
  EXPECT_EQ(nominal.data.wavelength, 1.5405929);
  ASSERT_FALSE(nominal.notes.empty());
  EXPECT_EQ(nominal.notes[0],
            "d-spacings: two-theta formed at a nominal wavelength of 1.54059 A; only the cell can "
            "be refined");
  LineList small = halitelist(Position::d);
  // Here d = 5.64 / sqrt(192) = 0.40703 A. At Cu Ka1 the sine would be 1.5405929 / 0.81406, about
  // 1.89, which no angle has. The wavelength chosen instead is 2 x 0.40703 x sin 60 = 0.705 A,
  // which puts this line, the thirteenth, at 120 degrees.
  small.lines.push_back({8, 8, 8, 5.64 / std::sqrt(192.0), std::nullopt, 14});
  const Completed shorter = completed(readers::complete(small, cubic(std::nullopt)));
  EXPECT_NEAR(shorter.data.reflections[12].two_theta_obs, 120, 1e-9);
}

TEST(Completion, RefusesContradictionsAndWhatIsMissing) {
  // A list with every value set, so that each option given alone meets a value to agree with or
  // contradict.
  LineList file = halitelist();
  file.wavelength = 1.54056;
  file.system_code = 7;
  file.radius = 240;
  file.cell = cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 90};
  struct Case {
    const char* what;
    LineList list;
    CompletionOptions options;
    int line;
    const char* message;  // empty: completes
  };
  // Takes the list by value, so each case alters its own copy and the shared lists stay as they
  // were.
  auto with = [](LineList l, auto&& change) {
    change(l);
    return l;
  };
  const Case cases[] = {
      {"options that repeat the file",
       file,
       {1.54056, 7, cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 90}, 240},
       0,
       ""},
      {"the same wavelength in other digits", file, {1.540560000001, {}, {}, {}}, 0, ""},
      {"another wavelength",
       file,
       {1.5406, {}, {}, {}},
       0,
       "--wavelength 1.5406 contradicts the file's 1.54056 A"},
      {"another system", file, {{}, 6, {}, {}}, 0, "--system 6 contradicts the file's 7"},
      {"another radius", file, {{}, {}, {}, 185}, 0, "--radius 185 contradicts the file's 240 mm"},
      {"another cell",
       file,
       {{}, {}, cellrefine::UnitCell{5.6, 5.6, 5.6, 90, 90, 90}, {}},
       0,
       "--cell 5.6,5.6,5.6,90,90,90 contradicts the file's 5.64,5.64,5.64,90,90,90"},
      {"no wavelength",
       halitelist(),
       {{}, 7, {}, {}},
       0,
       "the file gives no wavelength: give --wavelength"},
      {"no system",
       halitelist(),
       {1.54056, {}, {}, {}},
       0,
       "the file gives no crystal system: give --system"},
      {"a system code beyond 7",
       halitelist(),
       {1.54056, 8, {}, {}},
       0,
       "crystal system code 8 is not one of 1 to 7"},
      {"a wavelength of 0", halitelist(), {0.0, 7, {}, {}}, 0, "the wavelength 0 A is not above 0"},
      {"no lines", with(halitelist(), [](LineList& l) { l.lines.clear(); }), cubic(), 0,
       "no indexed lines"},
      {"indices 0 0 0",
       with(halitelist(), [](LineList& l) { l.lines[3].h = l.lines[3].k = l.lines[3].l = 0; }),
       cubic(), 5, "a line with the indices 0 0 0"},
      {"two-theta of 180", with(halitelist(), [](LineList& l) { l.lines[11].position = 180; }),
       cubic(), 13, "two-theta = 180 degrees is not inside 0 to 180"},
      {"d below half the wavelength", halitelist(Position::d), cubic(1.8), 12,
       "d = 0.891971 A cannot diffract at the wavelength 1.8 A (d must exceed lambda/2)"},
      {"d of 0", with(halitelist(Position::d), [](LineList& l) { l.lines[0].position = 0; }),
       cubic(), 2, "d = 0 A is not above 0"},
      // No wavelength: the nominal one, below 2 d_min = 2e-230, leaves 1e150 no angle a double
      // holds.
      {"d too far apart for one pattern",
       with(halitelist(Position::d),
            [](LineList& l) {
              // The sine for this line would be 1.73205e-230 / 2e150, about 8.7e-381. That is
              // under the smallest double, near 4.9e-324, so it becomes 0 and so does the angle.
              // The cell is given in this case so that no fit of the cell is needed.
              l.lines[0].position = 1e150;
              l.lines[1].position = 1e-230;
            }),
       {{}, 7, cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 90}, {}},
       2,
       "d = 1e+150 A gives no two-theta inside 0 to 180 at the wavelength 1.73205e-230 A"},
      {"d read as two-theta",
       with(halitelist(),
            [](LineList& l) {
              // The order is turned round: 1 1 1 now has the largest position, read as the largest
              // angle, while its indices ask for the smallest.
              for (auto& x : l.lines) x.position = halite::dof(x.position);
            }),
       cubic(), 0, "the lines fit no cubic cell (relative residual of 1/d^2"},
      {"two-theta read as d",
       with(halitelist(Position::d),
            [](LineList& l) {
              // The angles come from the table again, because the positions already hold d. Read
              // as d they grow with the indices, from 27.3 for 1 1 1 to 129.8 for 6 2 2, where a
              // cubic cell needs them to shrink.
              for (std::size_t i = 0; i < l.lines.size(); ++i)
                l.lines[i].position = halite::lines()[i].two_theta;
            }),
       cubic(), 0, "the lines fit no cubic cell"},
      {"radians read as degrees",
       with(halitelist(),
            [](LineList& l) {
              // A mere change of scale would still fit some cell, but angles this small make 1/d^2
              // grow as the angle squared. From the first line to the last that is (129.84 /
              // 27.35)^2, about 22.5, where the indices ask for 44 / 3, about 14.7.
              for (auto& x : l.lines) x.position *= 4 * std::atan(1.0) / 180;
            }),
       cubic(), 0, "the lines fit no cubic cell"},
      {"the wrong system",
       halitelist(),
       {1.54056, 4, {}, {}},
       0,
       "the lines fit no hexagonal cell"},
      {"too few lines for the system",
       with(halitelist(), [](LineList& l) { l.lines.resize(1); }),
       {1.54056, 6, {}, {}},
       0,
       "too few lines for a trial cell (1 for 2 cell terms)"},
      {"indices that leave c open",
       with(halitelist(),
            [](LineList& l) {
              // With l = 0 throughout, nothing depends on c, and the two terms of a tetragonal
              // cell can't be solved for. Every halite line has h above 0, so none turns into 0 0
              // 0 and meets that error first.
              for (auto& x : l.lines) x.l = 0;
            }),
       {1.54056, 6, {}, {}},
       0,
       "the indices do not fix the cell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = readers::complete(c.list, c.options);
    // The empty message has to be handled apart: searching for an empty string succeeds in any
    // text, so the check below would prove nothing.
    if (*c.message == '\0') {
      EXPECT_TRUE(std::holds_alternative<Completed>(got));
      continue;
    }
    const CompletionError* e = std::get_if<CompletionError>(&got);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->line, c.line);
    // A part of the text is enough, because messages such as the misfit go on with a computed
    // number.
    EXPECT_NE(e->what.find(c.message), std::string::npos) << e->what;
  }
}

TEST(Completion, AGivenCellWithLinesOfAnotherSystemIsWarned) {
  // The same misfit is an error above, where the cell had to be formed from the lines. With a cell
  // given there is something to start from, so the data set is completed and the misfit becomes a
  // warning.
  CompletionOptions o{1.54056, 4, cellrefine::UnitCell{5.64, 5.64, 5.64, 90, 90, 120}, {}};
  const Completed c = completed(readers::complete(halitelist(), o));
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("the lines fit no hexagonal cell"), std::string::npos);
  // The cubic lines fit a cubic cell, so there is no warning, although the given edge of 5.6 is
  // off the 5.64 or so that the lines themselves give.
  EXPECT_TRUE(completed(readers::complete(
                            halitelist(),
                            {1.54056, 7, cellrefine::UnitCell{5.6, 5.6, 5.6, 90, 90, 90}, {}}))
                  .warnings.empty());
}

TEST(Completion, FormsTheTrialCellOfEachSystem) {
  // Lines computed from a known cell of each system: the fit gives it back.
  struct Case {
    std::int32_t code;
    cellrefine::UnitCell cell;
  };
  // Each cell obeys the constraints of its code: code 1 has six free values, code 2 frees beta
  // alone among the angles, code 5 has one edge and one angle, code 7 a single edge.
  const Case cases[] = {
      {1, {5.1, 6.2, 7.3, 80, 95, 105}},         {2, {5.1, 6.2, 7.3, 90, 101.5, 90}},
      {3, {5.1, 6.2, 7.3, 90, 90, 90}},          {4, {4.913, 4.913, 5.405, 90, 90, 120}},
      {5, {5.43, 5.43, 5.43, 55.3, 55.3, 55.3}}, {6, {4.59, 4.59, 2.96, 90, 90, 90}},
      {7, {4.157, 4.157, 4.157, 90, 90, 90}},
  };
  const double deg = 4 * std::atan(1.0) / 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // 1/d^2 from the direct metric: G = [[a^2, ab cos g, ac cos b], ...], Q = h^T G^-1 h.
    const cellrefine::UnitCell& x = c.cell;
    const double G[3][3] = {
        {x.a * x.a, x.a * x.b * std::cos(x.gamma * deg), x.a * x.c * std::cos(x.beta * deg)},
        {x.a * x.b * std::cos(x.gamma * deg), x.b * x.b, x.b * x.c * std::cos(x.alpha * deg)},
        {x.a * x.c * std::cos(x.beta * deg), x.b * x.c * std::cos(x.alpha * deg), x.c * x.c}};
    // Expanded along the first row; this is the square of the cell's volume.
    const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                       G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                       G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
    double inv[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Cyclic indices give each cofactor its sign without a separate factor of -1. For i = 0, j
        // = 1 the product is G[2][1] G[0][2] - G[2][2] G[0][1], already negated. Row and column
        // are swapped, as an inverse needs.
        const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
        inv[i][j] = (G[i1][j1] * G[i2][j2] - G[i1][j2] * G[i2][j1]) / det;
      }
    }
    LineList list;
    list.positions = Position::d;
    list.system_code = c.code;
    int n = 0;
    // That makes 5 x 5 x 3 - 1 = 74 lines. Both signs of h and k are needed to bring out the cross
    // terms of the oblique cells; l can start at 0 because h k l and its negative have the same d.
    for (int h = -2; h <= 2; ++h) {
      for (int k = -2; k <= 2; ++k) {
        for (int l = 0; l <= 2; ++l) {
          // For 0 0 0 q is 0, and 1 / sqrt(q) below would be infinite.
          if (h == 0 && k == 0 && l == 0) continue;
          const int v[3] = {h, k, l};
          double q = 0;
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) q += v[i] * inv[i][j] * v[j];
          }
          list.lines.push_back({h, k, l, 1 / std::sqrt(q), std::nullopt, ++n});
        }
      }
    }
    // At 0.7 A a line needs d above 0.35 A, which each generated line has, so none is refused. The
    // system comes from the list and no cell is given, so the trial cell must be fitted.
    const Completed done = completed(readers::complete(list, {0.7, {}, {}, {}}));
    const cellrefine::UnitCell& t = done.data.trial_cell;
    // All six values are checked, so the ones the system ties together must come out right too.
    EXPECT_NEAR(t.a, x.a, 1e-9);
    EXPECT_NEAR(t.b, x.b, 1e-9);
    EXPECT_NEAR(t.c, x.c, 1e-9);
    EXPECT_NEAR(t.alpha, x.alpha, 1e-7);
    EXPECT_NEAR(t.beta, x.beta, 1e-7);
    EXPECT_NEAR(t.gamma, x.gamma, 1e-7);
  }
}

TEST(Completion, SystemNamesAndCodes) {
  EXPECT_EQ(readers::systemcode("tetragonal"), 6);
  EXPECT_EQ(readers::systemcode("Cubic"), 7);
  EXPECT_EQ(readers::systemcode("RHOMBOHEDRAL"), 5);
  EXPECT_EQ(readers::systemcode("1"), 1);
  EXPECT_EQ(readers::systemcode("7"), 7);
  // The whole word has to match: "cub" is just a beginning, and "77" starts with a valid code but
  // is none. 0 and 8 lie on either side of the range.
  for (const char* bad : {"", "0", "8", "trigonal", "cub", "77"})
    EXPECT_FALSE(readers::systemcode(bad)) << bad;
}

}  // namespace
