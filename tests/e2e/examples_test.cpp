// The example data sets of examples/, each run with its own answer file as the README shows,
// against the published cells: the two sets computed from certified cells come back within
// 1e-5 A, the measured halite within 5e-4 A of the value its source publishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path examples() {
#ifdef TORVANEW_EXAMPLES_DIR
  return TORVANEW_EXAMPLES_DIR;
#else
  return e2e::datadir() / ".." / ".." / "examples";
#endif
}

struct Refined {
  double a = 0, b = 0, c = 0;
  int freedom = -1;
};

// The lengths of the refined cell and the degrees of freedom, as the report prints them.
Refined refinedcell(const std::string& report) {
  Refined r;
  const std::string head = "\r\n Refined Cell Dimensions\r\n";
  const std::size_t at = report.find(head);
  if (at == std::string::npos) return r;
  std::sscanf(report.c_str() + at + head.size(), " a = %lf A, b = %lf A, c = %lf", &r.a, &r.b,
              &r.c);
  const std::size_t f = report.find("  Freedom = ");
  if (f != std::string::npos) std::sscanf(report.c_str() + f + 12, "%d", &r.freedom);
  return r;
}

TEST(Examples, RefineToThePublishedCells) {
  struct Case {
    const char* name;  // the data set and answer file stem
    const char* report;
    double a, c;       // published (c = 0: cubic, not checked apart)
    double tolerance;  // angstrom
    int freedom;       // N - M of the choice the answer file makes
  };
  const Case cases[] = {
      {"TORVA", "TORVA.OUT", 5.641320, 0, 5e-4, 10},  // halite, automatic mode: displacement chosen
      {"LAB6", "LAB6.OUT", 4.156826, 0, 1e-5, 23},    // certified, cell alone
      {"CORUNDUM", "CORUNDUM.OUT", 4.759355, 12.99231, 1e-5, 29},  // certified, automatic: no term
      {"STISHOV", "STISHOV.OUT", 4.1, 2.6, 0.1, 4},  // six lines, cell alone; no published cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Scratch scratch;
    const std::string stem = c.name;
    fs::copy_file(examples() / (stem + ".TVA"), scratch.dir / (stem + ".TVA"));
    const e2e::Outcome got = e2e::runin(scratch.dir, e2e::slurp(examples() / (stem + ".answers")));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_NE(got.out.find("Stop - Program terminated.\r\n"), std::string::npos);
    const Refined r = refinedcell(e2e::slurp(scratch.dir / c.report));
    EXPECT_NEAR(r.a, c.a, c.tolerance);
    EXPECT_EQ(r.b, r.a);
    if (c.c > 0) {
      EXPECT_NEAR(r.c, c.c, c.tolerance);
    } else {
      EXPECT_EQ(r.c, r.a);
    }
    EXPECT_EQ(r.freedom, c.freedom);
  }
}

}  // namespace
