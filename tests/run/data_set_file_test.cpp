// Reading data set files and writing the corrected copy, through the real units 1 and 7.
#include "run/data_set_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cellrefine/metric.h"
#include "textio/files.h"
#include "textio/units.h"
#include "writers/report.h"

namespace {

namespace fs = std::filesystem;
using cellrefine::DataSet;
using cellrefine::Reflection;

// Each test works in a directory of its own. Input text goes through put() to a file that read()
// opens as the data set unit, and a written copy comes back through slurp() as raw bytes. The
// units are shared by the process rather than held by the fixture, so every test has to leave them
// closed.
class DataSetFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the directories of this fixture's tests apart; the seed alone would be
    // the same for all tests of one iteration.
    dir_ = fs::temp_directory_path() /
           ("torvanew-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The units are closed before the directory goes: some platforms refuse to delete a file that
    // is still open, and an open unit would carry over into the next test.
    textio::closeall();
    fs::remove_all(dir_);
  }
  std::string put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // Binary mode keeps the line ends exactly as given. The stream is a temporary, closed at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string slurp(const std::string& path) {
    // Binary again: text mode could turn "\r\n" into "\n" on some platforms, and the byte
    // comparison of the copy would fail.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens the text as unit 1 and reads it as the driver does, counting the hook's calls.
  int read(const std::string& text, DataSet& d, int& calls) {
    // A new name each time: reopening the same file would keep the old connection and position.
    const std::string path = put("in" + std::to_string(++files_) + ".tva", text);
    EXPECT_TRUE(textio::openunit(textio::dataset_unit, path, textio::OpenStatus::old_file));
    // The head has to be read first: both calls take their text from the unit's current position,
    // and the list starts where the head ends.
    run::readhead(d);
    calls = 0;
    return run::readrefl(d, [&](Reflection& r) {
      ++calls;
      // The mark numbers the calls from 1001, so a test can tell that the hook ran on each stored
      // reflection, once and in order.
      r.theta = 1000 + calls;  // the hook sees the stored reflection
    });
  }
  fs::path dir_;
  // Starts at 0 for each test, as a new fixture object is made for every one; the cases looped
  // over inside a test get in1.tva, in2.tva and so on.
  int files_ = 0;
};

// The four records of the head: title, wavelength with radius, system code, six cell values. The
// final line end matters, because the reflection lines are appended directly.
const char* const header = "title\n1.5405929 185.0\n7\n5.43 5.43 5.43 90 90 90\n";

TEST_F(DataSetFile, ReflectionListEnds) {
  struct Case {
    const char* what;
    std::string lines;  // after the header
    int count;
    std::vector<std::array<double, 5>> want;  // h k l two-theta auxiliary of every stored line
  };
  // A reflection takes five values wherever the lines break, then drops the rest of the line it
  // ended on: "1 1" and "1 28.4 0.1" make one reflection, while the 99 after five values is lost.
  // If the text ends before the fifth value, nothing is stored.
  const Case cases[] = {
      {"plain lines",
       "1 1 1 28.4 0.1\n2 0 0 32.9 0.2\n",
       2,
       {{1, 1, 1, 28.4, 0.1}, {2, 0, 0, 32.9, 0.2}}},
      {"last line without its end",
       "1 1 1 28.4 0.1\n2 0 0 32.9 0.2",
       2,
       {{1, 1, 1, 28.4, 0.1}, {2, 0, 0, 32.9, 0.2}}},
      {"four values on the last line are no reflection",
       "1 1 1 28.4 0.1\n2 0 0 32.9\n",
       1,
       {{1, 1, 1, 28.4, 0.1}}},
      {"six values: the sixth is skipped",
       "1 1 1 28.4 0.1 99\n2 0 0 32.9 0.2\n",
       2,
       {{1, 1, 1, 28.4, 0.1}, {2, 0, 0, 32.9, 0.2}}},
      {"one reflection over two lines",
       "1 1\n1 28.4 0.1\n2 0 0 32.9 0.2\n",
       2,
       {{1, 1, 1, 28.4, 0.1}, {2, 0, 0, 32.9, 0.2}}},
      {"blank lines after the list", "1 1 1 28.4 0.1\n\n   \n\n", 1, {{1, 1, 1, 28.4, 0.1}}},
      {"no lines at all", "", 0, {}},
      // A reflection starts from zeros: a null value or a slash does not inherit the line before.
      {"null index and slash",
       "1 2 3 28.4 0.5\n4,,6 30.0 /\n-1 -1 /\n",
       3,
       {{1, 2, 3, 28.4, 0.5}, {4, 0, 6, 30.0, 0}, {-1, -1, 0, 0, 0}}},
      {"commas and repeats",
       "1,1,1,28.4,0.1\n3*2 40.0 0.0\n",
       2,
       {{1, 1, 1, 28.4, 0.1}, {2, 2, 2, 40.0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet d;
    int calls = 0;
    const int count = read(header + c.lines, d, calls);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(d.count(), c.count);
    EXPECT_EQ(calls, c.count);
    // Bounded by both sizes, so a list that comes out short fails on the counts above instead of
    // being indexed past its end.
    for (std::size_t i = 0; i < c.want.size() && i < static_cast<std::size_t>(d.count()); ++i) {
      const Reflection& r = d.reflections[i];
      EXPECT_EQ(r.h, c.want[i][0]);
      EXPECT_EQ(r.k, c.want[i][1]);
      EXPECT_EQ(r.l, c.want[i][2]);
      // Compared without tolerance: the text 28.4 must be read to the very double the literal
      // stands for.
      EXPECT_EQ(r.two_theta_obs, c.want[i][3]);
      EXPECT_EQ(r.auxiliary, c.want[i][4]);
      EXPECT_EQ(r.theta, 1001.0 + static_cast<double>(i));
    }
  }
}

TEST_F(DataSetFile, HeaderFields) {
  struct Case {
    const char* what;
    std::string text;
    std::string title;
    double wavelength, radius;
    int system;
    cellrefine::UnitCell cell;
  };
  const std::string long_title(95, 'x');
  // Each read begins on a new line and goes on over line ends, blank lines included, until it has
  // its values: in "3 4" the code is 3 and the 4 is dropped. An exponent may use D or no letter at
  // all, so 4.9+0 is 4.9.
  const Case cases[] = {
      {"one value per read",
       "NaCl\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n",
       "NaCl",
       1.54056,
       240,
       7,
       {5.64, 5.64, 5.64, 90, 90, 90}},
      {"reads over several lines",
       "t\n1.54056\n240\n\n2\n5.1 6.2\n7.3 90\n100.5 90\n",
       "t",
       1.54056,
       240,
       2,
       {5.1, 6.2, 7.3, 90, 100.5, 90}},
      {"what a line holds beyond a read is skipped",
       "t\n1.5 185 9 9\n3 4\n5 6 7 90 90 90 1 1 1\n",
       "t",
       1.5,
       185,
       3,
       {5, 6, 7, 90, 90, 90}},
      {"a slash leaves zeros", "t\n1.5 /\n4\n3*3.0/\n", "t", 1.5, 0, 4, {3, 3, 3, 0, 0, 0}},
      {"title cut to 80",
       long_title + "\n1 2\n7\n1 1 1 90 90 90\n",
       std::string(80, 'x'),
       1,
       2,
       7,
       {1, 1, 1, 90, 90, 90}},
      {"title keeps its blanks",
       "  two  words  \n1 2\n7\n1 1 1 90 90 90\n",
       "  two  words",
       1,
       2,
       7,
       {1, 1, 1, 90, 90, 90}},
      {"exponent forms",
       "t\n1.5405929D0 1.85E2\n+6\n4.9+0 4.9 12.1e0 9D1 90 1.2d2\n",
       "t",
       1.5405929,
       185,
       6,
       {4.9, 4.9, 12.1, 90, 90, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet d;
    int calls = 0;
    // No reflections follow the head in these texts, so the list ends at once with a count of 0.
    EXPECT_EQ(read(c.text, d, calls), 0);
    std::string title = c.title;
    // The stored title is always 80 characters, padded with blanks: "NaCl" is followed by 76 of
    // them. Blanks at the end of a title therefore merge with the padding, while leading and inner
    // ones are kept.
    title.resize(80, ' ');
    EXPECT_EQ(d.title, title);
    EXPECT_EQ(d.wavelength, c.wavelength);
    EXPECT_EQ(d.goniometer_radius, c.radius);
    EXPECT_EQ(d.system_code, c.system);
    EXPECT_EQ(d.trial_cell.a, c.cell.a);
    EXPECT_EQ(d.trial_cell.b, c.cell.b);
    EXPECT_EQ(d.trial_cell.c, c.cell.c);
    EXPECT_EQ(d.trial_cell.alpha, c.cell.alpha);
    EXPECT_EQ(d.trial_cell.beta, c.cell.beta);
    EXPECT_EQ(d.trial_cell.gamma, c.cell.gamma);
  }
}

// Reading stops as soon as the 301st line is complete: the word after it is never read, which
// would otherwise end the run with a numbered report.
TEST_F(DataSetFile, StopsAtTheThreeHundredAndFirstLine) {
  std::string text = header;
  // The index h is the line's own number, so the last stored reflection can be identified; the
  // angle runs from 1.5 to 170.5 and starts again.
  for (int i = 1; i <= 301; ++i)
    text += std::to_string(i) + " 0 0 " + std::to_string(i % 170 + 1) + ".5 0\n";
  text += "END\n";
  DataSet d;
  int calls = 0;
  // The special code replaces the count, yet the first 300 reflections stay stored, and the hook
  // is not called for the 301st.
  EXPECT_EQ(read(text, d, calls), run::too_many_reflections);
  EXPECT_EQ(d.count(), 300);
  EXPECT_EQ(calls, 300);
  EXPECT_EQ(d.reflections[299].h, 300);
}

// The other side of the limit: a list of exactly 300 is no error, and the plain count comes back.
TEST_F(DataSetFile, ThreeHundredLinesFillTheStorage) {
  std::string text = header;
  for (int i = 1; i <= 300; ++i) text += std::to_string(i) + " 1 0 45 0\n";
  DataSet d;
  int calls = 0;
  EXPECT_EQ(read(text, d, calls), 300);
  EXPECT_EQ(d.count(), 300);
  EXPECT_EQ(d.reflections[299].h, 300);
}

DataSet copysample() {
  DataSet d;
  d.title = "copy of a cubic set";
  // Padded as the reader pads it; otherwise the title read back from the copy would not equal this
  // one.
  d.title.resize(80, ' ');
  d.wavelength = 1.5405929;
  d.goniometer_radius = 185;
  d.system_code = 7;
  d.trial_cell = {5.43, 5.43, 5.43, 90, 90, 90};
  const double pi = cellrefine::pi();
  struct Line {
    int h, k, l;
    double corrected, aux;
  };
  const Line lines[] = {
      {1, 1, 1, 28.44321, 0}, {-2, 2, 0, 47.30004, 0.015}, {3, -1, 11, 156.12, -1.5}};
  for (const Line& x : lines) {
    Reflection& r = d.reflections.emplace_back();
    r.h = x.h;
    r.k = x.k;
    r.l = x.l;
    r.two_theta_obs = x.corrected - 0.1;  // the copy shows the corrected angle, not this
    r.auxiliary = x.aux;
    // Half the corrected two-theta, in radians: 28.44321 deg gives 14.221605 deg, or about 0.2482.
    r.theta = x.corrected * pi / 360;
  }
  return d;
}

TEST_F(DataSetFile, CorrectedCopyBytes) {
  const std::string out = (dir_ / "copy.out").string();
  // writecopy() is given no path: it writes to the report unit, which must be open beforehand.
  ASSERT_TRUE(textio::openunit(textio::report_unit, out, textio::OpenStatus::unknown));
  writers::writecopy(copysample());
  // Closed before slurp() opens the same file by its path, so that the whole copy is there to
  // compare.
  textio::closeall();
  // Worked from the layouts: F10.7 and F8.3 side by side, the code as a free-form integer in 11
  // columns after the record's blank, 3F10.6 and 3F10.4, then 3I4 and 2F10.4 with no zero
  // before the point of a value below 1.
  const std::string want =
      "  ---CORRECTED INPUT FILE FOR LATER USE---- \r\n"
      " \r\n"
      "copy of a cubic set                                                             \r\n"
      " 1.5405929 185.000\r\n"
      "           7\r\n"
      "  5.430000  5.430000  5.430000   90.0000   90.0000   90.0000\r\n"
      "   1   1   1   28.4432     .0000\r\n"
      "  -2   2   0   47.3000     .0150\r\n"
      "   3  -1  11  156.1200   -1.5000\r\n"
      "  ---END OF THE NEW INPUT FILE ---\r\n"
      " \r\n";
  EXPECT_EQ(slurp(out), want);
}

TEST_F(DataSetFile, CorrectedCopyReadsBack) {
  const std::string out = (dir_ / "copy.out").string();
  ASSERT_TRUE(textio::openunit(textio::report_unit, out, textio::OpenStatus::unknown));
  const DataSet original = copysample();
  writers::writecopy(original);
  textio::closeall();
  // Lines 3 to 7 of the block are a data set file of their own.
  std::string copy = slurp(out);
  // The first match is the end of the banner line with the blank record after it; its 5 characters
  // are skipped, which leaves start on the title.
  const std::size_t start = copy.find("\r\n \r\n") + 5;
  // The closing banner is cut off, since its words would be read as the values of a fourth
  // reflection.
  const std::size_t end = copy.find("  ---END");
  DataSet d;
  int calls = 0;
  EXPECT_EQ(read(copy.substr(start, end - start), d, calls), 3);
  EXPECT_EQ(d.title, original.title);
  // Equal to the last digit because F10.7 holds all seven decimals; the angles lose their fifth,
  // 28.44321 coming back as 28.4432.
  EXPECT_EQ(d.wavelength, 1.5405929);
  EXPECT_EQ(d.goniometer_radius, 185);
  EXPECT_EQ(d.system_code, 7);
  EXPECT_EQ(d.trial_cell.alpha, 90);
  const double want[] = {28.4432, 47.3000, 156.1200};  // the corrected angles to four decimals
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.reflections[static_cast<std::size_t>(i)].two_theta_obs, want[i]);
    EXPECT_EQ(d.reflections[static_cast<std::size_t>(i)].h,
              original.reflections[static_cast<std::size_t>(i)].h);
  }
}

TEST_F(DataSetFile, WideValuesTouchTheFieldBefore) {
  DataSet d = copysample();
  // Written as 1234.500, this takes all 8 columns of F8.3; the 123.25 below becomes 123.250000,
  // all 10 of F10.6. Neither leaves a blank to part it from the value before.
  d.goniometer_radius = 1234.5;
  d.trial_cell.b = 123.25;
  d.reflections.clear();
  const std::string out = (dir_ / "wide.out").string();
  ASSERT_TRUE(textio::openunit(textio::report_unit, out, textio::OpenStatus::unknown));
  writers::writecopy(d);
  textio::closeall();
  const std::string text = slurp(out);
  EXPECT_NE(text.find("\r\n 1.54059291234.500\r\n"), std::string::npos);  // F8.3 full: no blank
  EXPECT_NE(text.find("\r\n  5.430000123.250000  5.430000"), std::string::npos);
}

}  // namespace
