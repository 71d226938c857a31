// Whole reports whose every byte was worked out by a separate calculation: tests/e2e/cohen_check.py
// solves the fits exactly in rational arithmetic, forms the cell by inverting the reciprocal
// metric and propagates the errors through derivatives of the direct metric (see its header).
// The data sets in reports/ come from reports/make_sets.py: known cells with known instrument
// errors put in.
//   separate calculation: python3 cohen_check.py reports/cubic-known.TVA known 0.05 -0.1 5.0 1.0
//   0.5
//                         python3 cohen_check.py reports/mono-flat.TVA user 1001
//                         python3 cohen_check.py reports/hex-auto.TVA auto
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

// One run, three data sets, three report files: reports/run.answers.
TEST(SeparatelyComputedReports, MatchByteForByte) {
  const fs::path dir = e2e::datadir() / "reports";
  e2e::Scratch scratch;
  for (const char* name : {"cubic-known.TVA", "mono-flat.TVA", "hex-auto.TVA"}) {
    fs::copy_file(dir / name, scratch.dir / name);
  }
  const e2e::Outcome got = e2e::runin(scratch.dir, e2e::slurp(dir / "run.answers"));
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  struct Case {
    const char* report;
    const char* what;
  };
  const Case cases[] = {
      {"cubic-known.OUT", "cubic, five known corrections: the corrections block and the copy"},
      {"mono-flat.OUT", "monoclinic, zero shift and flat specimen refined: the divergence"},
      {"hex-auto.OUT", "hexagonal, automatic: displacement and transparency chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(e2e::slurp(scratch.dir / c.report), e2e::slurp(dir / c.report));
  }
}

// The error terms put into the data are found again: a check of the physics behind the bytes.
TEST(SeparatelyComputedReports, RecoverTheErrorsPutIn) {
  const fs::path dir = e2e::datadir() / "reports";
  const std::string mono = e2e::slurp(dir / "mono-flat.OUT");
  const std::string hex = e2e::slurp(dir / "hex-auto.OUT");
  const std::string cubic = e2e::slurp(dir / "cubic-known.OUT");
  // 1 degree of divergence, a zero error taken back by +0.02 degrees (noise of 0.001 degree)
  EXPECT_NE(mono.find(" Equatorial Divergence is about  1.0350 Degree."), std::string::npos);
  EXPECT_NE(mono.find(" Zero =   .0182 Deg 2Th"), std::string::npos);
  // displacement 0.15 mm and an absorption coefficient of 3 per mm
  EXPECT_NE(hex.find(" SSD  =   .1517 mm,"), std::string::npos);
  EXPECT_NE(hex.find(" mu   =    3.09 (1/mm)"), std::string::npos);
  // the known corrections take the cubic lines back to a = 5.43088
  EXPECT_NE(cubic.find(" a     =  5.430882 A,"), std::string::npos);
}

}  // namespace
