// Whole runs for what the worked cases leave out of the console dialog: the mode
// answers, known corrections without a zero shift, a corrected copy read back, the end of the
// answers at every question, and answers that cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path reports() { return e2e::datadir() / "reports"; }

// The hexagonal data set with a displacement and a transparency put in, as TORVA.TVA.
void hexset(const e2e::Scratch& s) {
  fs::copy_file(reports() / "hex-auto.TVA", s.dir / "TORVA.TVA");
}

std::string lastline(const std::string& out) {
  std::vector<std::string> v = e2e::lines(out);
  return v.empty() ? std::string() : v.back();
}

const char* const mode_prompt = "Input 1 or 2 \r\n";

TEST(Dialog, EveryModeAnswerButTwoIsAutomatic) {
  e2e::Scratch reference;
  hexset(reference);
  const e2e::Outcome one = e2e::runin(reference.dir, "\n\nn\n1\nn\n");
  ASSERT_EQ(one.status, 0);
  const std::string report = e2e::slurp(reference.dir / "TORVA.OUT");
  ASSERT_NE(report.find("  Specimen-Transparency Refined!"), std::string::npos);

  struct Case {
    const char* answer;
  };
  const Case cases[] = {{"3"}, {"0"}, {"-2"}, {"   1"}, {"+1"}, {"1 2"}, {"12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    e2e::Scratch s;
    hexset(s);
    const e2e::Outcome got = e2e::runin(s.dir, std::string("\n\nn\n") + c.answer + "\nn\n");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, one.out);  // not one of the four questions is asked
    EXPECT_EQ(e2e::slurp(s.dir / "TORVA.OUT"), report);
  }
}

TEST(Dialog, TwoAsksTheFourQuestions) {
  e2e::Scratch s;
  hexset(s);
  const e2e::Outcome got = e2e::runin(s.dir, "\n\nn\n2\nn\ny\ny\nn\nn\n");
  ASSERT_EQ(got.status, 0);
  const std::string questions = std::string(mode_prompt) +
                                " Note:You should not refine more than two error terms\r\n"
                                " at the same time due to parameter correlations!!! \r\n"
                                " Refine Zero-shift Error (Yes=Y, No=N)\r\n"
                                "Refine Specimen Displacement Error (Yes=Y, No=N)\r\n"
                                "Refine Specimen Transparency Error (Yes=Y, No=N)\r\n"
                                "Refine Flat-specimen error (Yes=Y, No=N)\r\n"
                                " \r\n \r\n"
                                "Save file TORVA.OUT        for output\r\n"
                                "Do you want to refine another data set? (Yes=Y, No=N)\r\n"
                                "Stop - Program terminated.\r\n";
  ASSERT_GE(got.out.size(), questions.size());
  EXPECT_EQ(got.out.substr(got.out.size() - questions.size()), questions);
  // the two terms answered yes are the ones refined; the automatic choice is the same here
  const std::string report = e2e::slurp(s.dir / "TORVA.OUT");
  EXPECT_NE(
      report.find("  Zero-Shift Not Refined!\r\n  Specimen-Dispacement Refined!\r\n"
                  "  Specimen-Transparency Refined!\r\n  Equatorial Divergence Not Refined!\r\n"),
      std::string::npos);
}

// Known corrections with no zero shift: the block has no heading line, and with corrections
// applied the report names no term that was not refined except the divergence.
TEST(Dialog, KnownCorrectionsWithoutAZeroShift) {
  e2e::Scratch s;
  hexset(s);
  const e2e::Outcome got = e2e::runin(s.dir, "\n\ny\n0 0.05 0\n0 0\nn\n");
  ASSERT_EQ(got.status, 0);
  EXPECT_EQ(got.out.find(mode_prompt), std::string::npos);  // the mode question is not asked
  const std::string report = e2e::slurp(s.dir / "TORVA.OUT");
  const std::string block =
      " Alpha =  90.0000 Deg.,  Beta =  90.0000 Deg.,  Gamma = 120.0000 Deg.\r\n"
      " \r\n"
      " Specimen Disp.     =      .0500 (mm)\r\n"
      " \r\n"
      "  ---CORRECTED INPUT FILE FOR LATER USE---- \r\n";
  EXPECT_NE(report.find(block), std::string::npos);
  EXPECT_EQ(report.find("Zero-Shift"), std::string::npos);
  EXPECT_EQ(report.find("Specimen-"), std::string::npos);
  EXPECT_NE(report.find("  Equatorial Divergence Not Refined!\r\n"), std::string::npos);
  // the typed displacement, and B = +(0.05 * 360)/(pi * 200) = 0.028648 (separate calculation:
  // python3 -c "import math; print(0.05*360/(math.pi*200))" gives 0.0286478897565412)
  EXPECT_NE(report.find(" A      =    .000000 B      =    .028648 C      =    .000000\r\n"),
            std::string::npos);
  EXPECT_NE(report.find(" SSD  =   .0500 mm,      S.D. SSD  =   .0000 mm\r\n"), std::string::npos);
}

// The corrected copy is a data set of its own: refined without corrections it gives its
// corrected angles as observed ones, and the cell of the corrected run to the copy's rounding.
TEST(Dialog, CorrectedCopyReadsBackAsADataSet) {
  e2e::Scratch s;
  hexset(s);
  const e2e::Outcome first = e2e::runin(s.dir, "\n\ny\n0.01 0.15 3\n10 0\nn\n");
  ASSERT_EQ(first.status, 0);
  const std::string report = e2e::slurp(s.dir / "TORVA.OUT");
  const std::string start_marker = "  ---CORRECTED INPUT FILE FOR LATER USE---- \r\n \r\n";
  const std::size_t start = report.find(start_marker);
  const std::size_t end = report.find("  ---END OF THE NEW INPUT FILE ---\r\n");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string copy =
      report.substr(start + start_marker.size(), end - start - start_marker.size());
  e2e::put(s.dir / "copy.tva", copy);

  const e2e::Outcome second = e2e::runin(s.dir, "copy.tva\ncopy\nn\n2\nn\nn\nn\nn\nn\n");
  ASSERT_EQ(second.status, 0);
  const std::string again = e2e::slurp(s.dir / "copy.out");

  // Each line of the copy, "   h   k   l  2theta  aux", against the table row of the second run.
  std::vector<std::string> copy_lines = e2e::lines(copy);
  ASSERT_GT(copy_lines.size(), 4u);
  const std::size_t table = again.find("ED A\r\n\r\n");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> rows = e2e::lines(again.substr(table + 8));
  ASSERT_EQ(rows.size(), copy_lines.size() - 4);
  for (std::size_t i = 4; i < copy_lines.size(); ++i) {
    SCOPED_TRACE(copy_lines[i]);
    int h, k, l;
    double corrected, observed;
    ASSERT_EQ(std::sscanf(copy_lines[i].c_str(), "%d %d %d %lf", &h, &k, &l, &corrected), 4);
    int rh, rk, rl;
    ASSERT_EQ(std::sscanf(rows[i - 4].c_str(), "%d %d %d %lf", &rh, &rk, &rl, &observed), 4);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(rk, k);
    EXPECT_EQ(rl, l);
    EXPECT_EQ(observed, corrected);
  }
  double a1 = 0, c1 = 0, a2 = 0, c2 = 0;
  const std::string head = "\r\n Refined Cell Dimensions\r\n";
  std::sscanf(report.c_str() + report.find(head) + head.size(), " a = %lf A, b = %*f A, c = %lf",
              &a1, &c1);
  std::sscanf(again.c_str() + again.find(head) + head.size(), " a = %lf A, b = %*f A, c = %lf", &a2,
              &c2);
  EXPECT_NEAR(a2, a1, 2e-5);
  EXPECT_NEAR(c2, c1, 2e-5);
  EXPECT_GT(a1, 4.9);
}

// The answers end in the middle of the dialog: whichever read meets the end reports it.
TEST(Dialog, AnswersEndAtEveryQuestion) {
  struct Case {
    const char* answers;
    const char* waiting_at;
  };
  const Case cases[] = {
      {"", "Default: TORVA.TVA\r\n"},
      {"\n", "Default: TORVA.OUT\r\n"},
      {"\n\n", " (Yes=Y,No=N)\r\n"},
      {"\n\n\n\n", " (Yes=Y,No=N)\r\n"},  // blank lines are passed over by a free-form read
      {"\n\ny\n", " Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) \r\n"},
      {"\n\ny\n0 0\n", " Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) \r\n"},  // two of three
      {"\n\ny\n0 0 0\n", " Input Specimen Thickness (mm) & Divergence Slit (Deg)\r\n"},
      {"\n\nn\n", mode_prompt},
      {"\n\nn\n2\n", " Refine Zero-shift Error (Yes=Y, No=N)\r\n"},
      {"\n\nn\n2\ny\ny\n", "Refine Specimen Transparency Error (Yes=Y, No=N)\r\n"},
      {"\n\nn\n2\ny\ny\ny\ny\n", "Do you want to refine another data set? (Yes=Y, No=N)\r\n"},
      {"\n\nn\n1\ny\n", "Default: TORVA.TVA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.answers)));
    e2e::Scratch s;
    hexset(s);
    const e2e::Outcome got = e2e::runin(s.dir, c.answers);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(e2e::maskmessage(got.err), "\r\nrun-time error F6501: READ(CON)\r\n- <message>\n");
    EXPECT_EQ(lastline(got.out), c.waiting_at);
  }
}

// A report that ends with the run at the repeat question is complete on disk.
TEST(Dialog, ReportCompleteWhenTheAnswersEndAtTheRepeatQuestion) {
  e2e::Scratch a, b;
  hexset(a);
  hexset(b);
  ASSERT_EQ(e2e::runin(a.dir, "\n\nn\n1\nn\n").status, 0);
  ASSERT_EQ(e2e::runin(b.dir, "\n\nn\n1\n").status, 1);
  EXPECT_EQ(e2e::slurp(b.dir / "TORVA.OUT"), e2e::slurp(a.dir / "TORVA.OUT"));
}

TEST(Dialog, AnswersThatCannotBeRead) {
  struct Case {
    const char* answers;
    const char* report;
  };
  const Case cases[] = {
      {"\n\nn\nx\n", "F6101"},            // a letter for the mode
      {"\n\nn\n2.0\n", "F6101"},          // the mode is an integer
      {"\n\nn\n99999999999\n", "F6100"},  // beyond 32 bits
      {"\n\ny\n0.1x 0 0\n", "F6103"},     // characters after a number
      {"\n\ny\n1e999 0 0\n", "F6102"},    // beyond the range of a double
      {"\n\ny\n0*1\n", "F6502"},          // a repeat count of 0
      {"\n\ny\n2*3*1\n", "F6503"},        // two repeat counts
      {"\n\ny\n'0' 0 0\n", "F6504"},      // a quoted value for a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    e2e::Scratch s;
    hexset(s);
    const e2e::Outcome got = e2e::runin(s.dir, c.answers);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(e2e::maskmessage(got.err),
              std::string("\r\nrun-time error ") + c.report + ": READ(CON)\r\n- <message>\n");
    EXPECT_FALSE(fs::exists(s.dir / "TORVA.OUT"));  // all before the report is opened
  }
}

// A refused data set leaves the automatic mode's memory as it was: a refusal between two
// refinements of the same data set changes nothing in the second report.
TEST(Dialog, RefusalBetweenTwoRefinements) {
  e2e::Scratch s;
  hexset(s);
  e2e::put(s.dir / "bad.tva", "eight\n1.5 200\n8\n1 1 1 90 90 90\n1 0 0 20 0\n");
  const e2e::Outcome got =
      e2e::runin(s.dir, "\none\nn\n1\ny\nbad\ntwo\nn\n1\ny\n\nthree\nn\n1\nn\n");
  ASSERT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("\r\n Data set refused: crystal system code 8 is not 1 to 7\r\n"),
            std::string::npos);
  EXPECT_EQ(e2e::slurp(s.dir / "three.out"), e2e::slurp(s.dir / "one.out"));
  const std::string two = e2e::slurp(s.dir / "two.out");
  EXPECT_NE(two.find(" Cell Dimensions\r\n ---------------\r\n"), std::string::npos);
  const std::string refused = "  Data set refused: crystal system code 8 is not 1 to 7\r\n";
  ASSERT_GE(two.size(), refused.size());
  EXPECT_EQ(two.substr(two.size() - refused.size()), refused);
}

}  // namespace

// A report name that reaches the data set file (a 16-character name gets no extension, or a
// hard link) must not overwrite the data: it is an open failure, and the data set stays intact.
TEST(Dialog, ReportNameOfTheDataSetFileIsRefused) {
  struct Case {
    const char* what;
    const char* data_name;
    const char* report_name;
    bool link;
  };
  const Case cases[] = {
      {"16-character name typed twice", "abcdefghijkl.TVA", "abcdefghijkl.TVA", false},
      {"hard link to the data set", "TORVA.TVA", "LINK.OUT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    fs::copy_file(reports() / "hex-auto.TVA", s.dir / c.data_name);
    if (c.link) fs::create_hard_link(s.dir / c.data_name, s.dir / c.report_name);
    const std::string before = e2e::slurp(s.dir / c.data_name);
    const e2e::Outcome got =
        e2e::runin(s.dir, std::string(c.data_name) + "\n" + c.report_name + "\nn\n1\nn\n");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(lastline(got.out), " File I/O Error\r\n");
    EXPECT_EQ(e2e::slurp(s.dir / c.data_name), before);
  }
}
