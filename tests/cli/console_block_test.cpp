// The quoting of the console block: a value that is no number never shows as one.
#include "cli/console_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Quotes, ValuesThatAreNoNumbersAreUndefined) {
  struct Case {
    double value, esd;
    bool held;
  };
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
    o.cell[1] = cli::CellValue{c.value, c.esd, true, "a"};  // b = a takes a's text
    EXPECT_EQ(cli::cellquote(o, 0), "undefined");
    EXPECT_EQ(cli::cellquote(o, 1), "undefined");
    for (bool known : {false, true}) {
      const cli::TermValue term{!known, known, c.value, c.esd, "mm"};
      EXPECT_EQ(cli::termquote(term, 4, false), "undefined");
    }
  }
}

}  // namespace
