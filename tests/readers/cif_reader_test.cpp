// The CIF reader: halite in a powder CIF made by hand (peaks and reflections), in d alone and in
// the program's own CIF reads to the data set file's numbers; a broken file is one error value.
#include "readers/cif_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "readers/halite.h"

namespace {

using readers::Position;

// The hand-made powder CIF: peaks with value(su), reflections naming their peak.
std::string peakcif() {
  // The loops below are appended to this header, and ReadsPeaksThroughTheirIds counts its lines
  // one by one to predict source_line. Adding or dropping a line here, the leading comment line
  // included, shifts the numbers expected there.
  std::string t =
      "#\\#CIF_1.1\n"
      "data_halite\n"
      "_publ_section_title  'NaCl (halite), measured'\n"
      "_diffrn_radiation_wavelength  1.54056\n"
      "_cell_length_a 5.64\n_cell_length_b 5.64\n_cell_length_c 5.64\n"
      "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
      "_symmetry_cell_setting  Cubic\n"
      "_pd_instr_dist_spec/detc  240\n"
      "loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n_pd_peak_intensity\n";
  // The ids run P1, P2 and so on. Because they are not plain numbers, they have to be matched as
  // text; ReadsTheDottedNamesOfTheNewerDictionaries covers bare numeric ids.
  int id = 1;
  for (const halite::Line& l : halite::lines()) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) on a literal plus a temporary here.
    t.append("P").append(std::to_string(id++)).append(" ").append(halite::fixed(l.two_theta, 4));
    // The su in parentheses counts units of the last printed decimal. With four decimals an aux of
    // 0.0003 becomes (3), which reads back as 0.0003. Rounding rather than truncating keeps the
    // digit when the product falls just below a whole number. The number of decimals above and the
    // factor 1e4 have to change together.
    t.append("(").append(std::to_string(std::lround(l.aux * 1e4))).append(") 100\n");
  }
  t += "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_pd_refln_peak_id\n_refln_F_squared_"
       "meas\n";
  // Restarting the count makes the n-th reflection name the n-th peak. Its angle stands only in
  // the loop of peaks, so the reader can get a position only by following the id.
  id = 1;
  for (const halite::Line& l : halite::lines()) {
    t += std::to_string(l.h) + " " + std::to_string(l.k) + " " + std::to_string(l.l) + " P" +
         std::to_string(id++) + " ?\n";
  }
  return t;
}

// Compares a list with the halite table, line by line and in the table's order. Pass sigma as
// false when the source gives no su to compare. A failed ASSERT here leaves only this helper, and
// the calling test carries on with its next statement.
void expectlines(const readers::LineList& list, bool sigma) {
  ASSERT_EQ(list.lines.size(), halite::lines().size());
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    const halite::Line& e = halite::lines()[i];
    const readers::IndexedLine& got = list.lines[i];
    EXPECT_EQ(got.h, e.h);
    EXPECT_EQ(got.k, e.k);
    EXPECT_EQ(got.l, e.l);
    EXPECT_DOUBLE_EQ(got.position, e.two_theta);
    if (sigma) {
      // Stops before the dereference below when the su is missing.
      ASSERT_TRUE(got.sigma);
      // The su is worked out from its digits and the decimals of the value, so it may differ from
      // the table in the last bits; the tolerance allows for that and no more.
      EXPECT_NEAR(*got.sigma, e.aux, 1e-15);
    }
  }
}

TEST(CifReader, ReadsPeaksThroughTheirIds) {
  const std::string text = peakcif();
  const readers::ReadResult r = readers::readcif(text, "halite.cif");
  // The streamed message is evaluated only when the assertion fails, that is when errors holds at
  // least one entry, so errors[0] exists whenever it is read.
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  const readers::LineList& list = r.sets[0];
  EXPECT_EQ(list.name, "halite.cif:halite");
  EXPECT_EQ(list.title, "NaCl (halite), measured");
  EXPECT_EQ(list.positions, Position::two_theta);
  // An empty optional compares unequal to a number, so this one check covers both that a
  // wavelength was found and that it has the right value.
  EXPECT_EQ(list.wavelength, 1.54056);
  // The file spells the setting "Cubic" with a capital, while the other tests write "cubic"; both
  // spellings have to give the same code.
  EXPECT_EQ(list.system_code, 7);
  EXPECT_EQ(list.radius, 240);
  ASSERT_TRUE(list.cell);
  EXPECT_EQ(list.cell->a, 5.64);
  EXPECT_EQ(list.cell->gamma, 90);
  // The whole vector is compared, so a further entry would fail as well. The intensity column of
  // the loop of peaks is not expected here: the list names a column of the reflection loop.
  EXPECT_EQ(list.ignored_columns, std::vector<std::string>{"_refln_F_squared_meas"});
  expectlines(list, true);
  const auto done = readers::complete(list, {});
  // std::get throws when the variant holds another alternative, so the test has to stop here if
  // completing the list failed.
  ASSERT_TRUE(std::holds_alternative<readers::Completed>(done));
  // Both data sets go through the same cellonly, so the cells can agree to 1e-12 only if the CIF
  // delivered the same lines and settings as the data set file.
  EXPECT_NEAR(halite::cellonly(std::get<readers::Completed>(done).data).a,
              halite::cellonly(*halite::tvadataset()).a, 1e-12);
  // The reflection loop's rows stand on the lines after the peaks: 12 lines of items, loop_ and 3
  // tags, 12 peaks, loop_ and 5 tags.
  EXPECT_EQ(list.lines[0].source_line, 12 + 4 + 12 + 6 + 1);
  EXPECT_EQ(list.lines[11].source_line, 12 + 4 + 12 + 6 + 12);
}

TEST(CifReader, EachBlockWithIndexedLinesIsADataSet) {
  // A block of d alone (powder names of the indices), a block without lines, a block of
  // trigonal crystals on hexagonal axes; the su of d from its own item.
  std::string t =
      "data_d_only\n_space_group_crystal_system cubic\n"
      "loop_\n_pd_refln_index_h\n_pd_refln_index_k\n_pd_refln_index_l\n_refln_d_spacing\n_refln_d_"
      "spacing_su\n";
  std::vector<double> d;
  for (const halite::Line& l : halite::lines()) {
    const std::string v = halite::fixed(halite::dof(l.two_theta), 7);
    // The expected d is parsed back from the seven printed decimals, not taken from the unrounded
    // result of dof. Otherwise the rounding of the text would show up as an error of the reader.
    d.push_back(std::stod(v));
    t += std::to_string(l.h) + " " + std::to_string(l.k) + " " + std::to_string(l.l) + " " + v +
         " 0.00002\n";
  }
  // This block must produce neither a set nor an error. It also stands between two blocks with
  // lines, so its wavelength would show if it leaked into either neighbour.
  t += "\ndata_instrument\n_diffrn_radiation_wavelength 1.5406\n";
  t += "\ndata_quartz\n_cell_measurement_wavelength 1.5405929\n_space_group_crystal_system "
       "trigonal\n"
       "_cell_length_a 4.913\n_cell_length_b 4.913\n_cell_length_c 5.405\n"
       "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n"
       "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_[local]_refln_two_theta_obs\n"
       "1 0 0 20.859\n1 0 1 26.639\n1 1 0 36.543\n";
  const readers::ReadResult r = readers::readcif(t, "two.cif");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  // Three blocks go in and two sets come out: the one with only a wavelength is passed over, and
  // the order of the file is kept.
  ASSERT_EQ(r.sets.size(), 2u);
  EXPECT_EQ(r.sets[0].name, "two.cif:d_only");
  EXPECT_EQ(r.sets[0].positions, Position::d);
  // Positions given as d need no wavelength to be read, and the one in the next block must not be
  // borrowed.
  EXPECT_FALSE(r.sets[0].wavelength);
  ASSERT_EQ(r.sets[0].lines.size(), d.size());
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_DOUBLE_EQ(r.sets[0].lines[i].position, d[i]);
    EXPECT_EQ(r.sets[0].lines[i].sigma, 0.00002);
  }
  EXPECT_EQ(r.sets[1].name, "two.cif:quartz");
  EXPECT_EQ(r.sets[1].system_code, 4);
  // This value comes from _cell_measurement_wavelength, the only wavelength item in the quartz
  // block.
  EXPECT_EQ(r.sets[1].wavelength, 1.5405929);
  EXPECT_EQ(r.sets[1].lines[2].position, 36.543);
  EXPECT_EQ(r.sets[1].lines[2].source_line, 41);
}

TEST(CifReader, TheLineOfARowWhenTheLoopStartsAfterOtherItems) {
  const std::string text =
      "data_x _diffrn_radiation_wavelength 1.54 loop_ _refln_index_h _refln_index_k "
      "_refln_index_l\n"
      "_refln_d_spacing 1 1 1 3.2\n"
      "2 0 0 2.8\n";
  const readers::ReadResult r = readers::readcif(text, "x.cif");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets[0].lines.size(), 2u);
  EXPECT_EQ(r.sets[0].lines[0].source_line, 2);
  EXPECT_EQ(r.sets[0].lines[1].source_line, 3);
}

TEST(CifReader, ReadsTheDottedNamesOfTheNewerDictionaries) {
  std::string t =
      "data_halite\n_diffrn_radiation_wavelength.value 1.54056\n_space_group.crystal_system cubic\n"
      "_cell.length_a 5.64\n_cell.length_b 5.64\n_cell.length_c 5.64\n"
      "_cell.angle_alpha 90\n_cell.angle_beta 90\n_cell.angle_gamma 90\n_pd_instr.dist_spec/detc "
      "240\n"
      "loop_\n_pd_peak.id\n_pd_peak.2theta_centroid\n_pd_peak.2theta_centroid_su\n";
  int id = 1;
  for (const halite::Line& l : halite::lines()) {
    // Here the su has a column of its own, so the angle is written without parentheses and the su
    // as a plain number in degrees.
    t.append(std::to_string(id++)).append(" ").append(halite::fixed(l.two_theta, 5)).append(" ");
    t.append(halite::fixed(l.aux, 5)).append("\n");
  }
  t += "loop_\n_refln.index_h\n_refln.index_k\n_refln.index_l\n_pd_refln.peak_id\n";
  id = 1;
  for (const halite::Line& l : halite::lines()) {
    t.append(std::to_string(l.h))
        .append(" ")
        .append(std::to_string(l.k))
        .append(" ")
        .append(std::to_string(l.l));
    t.append(" ").append(std::to_string(id++)).append("\n");
  }
  const readers::ReadResult r = readers::readcif(t, "new.cif");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.sets[0].wavelength, 1.54056);
  EXPECT_EQ(r.sets[0].system_code, 7);
  EXPECT_EQ(r.sets[0].radius, 240);
  ASSERT_TRUE(r.sets[0].cell);
  EXPECT_EQ(r.sets[0].cell->b, 5.64);
  expectlines(r.sets[0], true);
}

TEST(CifReader, ReadsTheProgramsOwnCif) {
  const char* bin = std::getenv("TORVANEW_BIN");
  // Without the program there is nothing to convert, so the test is reported as skipped rather
  // than failed.
  if (bin == nullptr) GTEST_SKIP() << "TORVANEW_BIN not set";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("readers_cif_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  const std::string tva = std::string(TORVANEW_SOURCE_DIR) + "/examples/TORVA.TVA";
  const std::string cif = (dir / "torva.cif").string();
  // Only standard output is dropped; what the program writes to standard error still reaches the
  // test log.
  const std::string command = std::string(bin) + " --cif " + cif + " " + tva + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(cif, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The bytes are already in memory, so the directory can go before the assertions below, any of
  // which may end the test early.
  std::filesystem::remove_all(dir);

  const readers::ReadResult r = readers::readcif(bytes.str(), "torva.cif");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  const readers::LineList& list = r.sets[0];
  EXPECT_EQ(list.name, "torva.cif:TORVA");
  EXPECT_EQ(list.title, "NaCl (halite), measured, Cu Ka1, Bragg-Brentano R = 240 mm");
  EXPECT_EQ(list.wavelength, halite::wavelength);
  EXPECT_EQ(list.system_code, 7);
  EXPECT_EQ(list.positions, Position::two_theta);
  ASSERT_TRUE(list.cell);  // the refined cell, near the trial 5.64
  EXPECT_NEAR(list.cell->a, 5.64, 0.01);
  // Exact equality is meant: in a cubic cell a and c are one parameter and must be written and
  // read back as the same number.
  EXPECT_EQ(list.cell->a, list.cell->c);
  EXPECT_EQ(list.cell->beta, 90);
  // The file's positions have at most four decimals, as the CIF writes them.
  expectlines(list, false);
  // It refines to the data set file's cell (from another trial cell: the refined one).
  const auto done = readers::complete(list, {});
  ASSERT_TRUE(std::holds_alternative<readers::Completed>(done));
  EXPECT_NEAR(halite::cellonly(std::get<readers::Completed>(done).data).a,
              halite::cellonly(*halite::tvadataset()).a, 1e-12);
  // The observed angle is read; the calculated d and angles are not.
  EXPECT_NE(std::find(list.ignored_columns.begin(), list.ignored_columns.end(), "_refln_d_spacing"),
            list.ignored_columns.end());
  EXPECT_NE(std::find(list.ignored_columns.begin(), list.ignored_columns.end(),
                      "_[local]_refln_two_theta_calc"),
            list.ignored_columns.end());
}

TEST(CifReader, EachBrokenFileIsOneError) {
  const std::string head = "data_x\n_diffrn_radiation_wavelength 1.54056\n";
  const std::string loop = "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n";
  struct Case {
    const char* what;
    // A std::string with an explicit length where needed, because the binary case holds zero bytes
    // that would cut a C string short.
    std::string text;
    // Lines count from 1; 0 stands for an error that belongs to no single line, such as an empty
    // file.
    int line;
    // A part of the message that must occur in it, not the whole text.
    std::string message;
  };
  const Case cases[] = {
      {"values that do not fill the loop", head + loop + "_refln_d_spacing\n1 1 1 3.2\n2 0 0\n", 3,
       "not CIF: Wrong number of values in the loop"},
      {"no block", "just words\n", 1, "not CIF"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\xff\xfe",
                   12),
       1, "not CIF"},
      {"an unclosed text field", head + "_publ_section_title\n;never closed\n", 5,
       "not CIF: unterminated text field"},
      {"empty", "", 0, "no data block holds a loop of indexed lines"},
      {"no loop of indexed lines", head + "loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n1 27.3\n",
       0, "no data block holds a loop of indexed lines"},
      {"no position", head + loop + "_refln_F_squared_meas\n1 1 1 100\n", 3,
       "data_x: the loop of indexed lines gives no position"},
      {"a peak that is not there",
       head + "loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n1 27.3\n" + loop +
           "_pd_refln_peak_id\n1 1 1 1\n2 0 0 2\n",
       13, "data_x: peak '2' is not in the loop of peaks"},
      {"an index that is no integer", head + loop + "_refln_d_spacing\n1 1 1 3.2\n2 0 0.5 2.8\n", 9,
       "data_x: '0.5' is not an integer (_refln_index_l)"},
      {"an unknown index", head + loop + "_refln_d_spacing\n1 ? 1 3.2\n", 8,
       "'?' is not an integer"},
      {"two-theta beyond 180",
       head + loop + "_[local]_refln_two_theta_obs\n1 1 1 27.3\n6 2 2 229.8\n", 9,
       "data_x: two-theta 229.8 is not inside 0 to 180 degrees"},
      {"a decimal comma", head + loop + "_[local]_refln_two_theta_obs\n1 1 1 27,3473\n", 8,
       "data_x: '27,3473' is not a number (_[local]_refln_two_theta_obs)"},
      {"d of 0", head + loop + "_refln_d_spacing\n1 1 1 0\n", 8, "data_x: d is not above 0"},
      {"a negative su", head + loop + "_refln_d_spacing\n_refln_d_spacing_su\n1 1 1 3.2 -0.1\n", 9,
       "data_x: su '-0.1' is below 0 (_refln_d_spacing_su)"},
      {"a su that is no number",
       head + loop + "_refln_d_spacing\n_refln_d_spacing_su\n1 1 1 3.2 abc\n", 9,
       "data_x: 'abc' is not a number (_refln_d_spacing_su)"},
      {"a negative su of a peak",
       head + "loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n_pd_peak_2theta_centroid_su\n1 27.3 -0.01\n" +
           loop + "_pd_refln_peak_id\n1 1 1 1\n",
       7, "data_x: su '-0.01' is below 0 (_pd_peak_2theta_centroid_su)"},
      {"only unknown positions", head + loop + "_refln_d_spacing\n1 1 1 ?\n", 3,
       "the loop of indexed lines holds no line with a position"},
      {"a loop of tags without rows", head + loop + "_[local]_refln_two_theta_obs\n", 3,
       "the loop of indexed lines holds no line with a position"},
      {"an index missing",
       head + "loop_\n_refln_index_h\n_refln_index_l\n_refln_d_spacing\n1 1 3.2\n", 0,
       "no data block holds a loop of indexed lines"},
      // gemmi names the line of a tag given twice as "bad.cif:6 in data_x: ...".
      {"a tag twice in the loop", head + loop + "_refln_index_h\n_refln_d_spacing\n1 1 1 1 3.2\n",
       3, "not CIF: data_x: duplicate tag _refln_index_h"},
      {"a tag twice in the block",
       head + "_diffrn_radiation_wavelength 1.5406\n" + loop + "_refln_d_spacing\n1 1 1 3.2\n", 3,
       "not CIF: data_x: duplicate tag _diffrn_radiation_wavelength"},
      {"a block name twice", "data_a\n" + loop + "_refln_d_spacing\n1 1 1 3.2\ndata_a\n", 0,
       "not CIF: duplicate block name: a"},
      {"NaN", head + loop + "_[local]_refln_two_theta_obs\n1 1 1 nan\n", 8,
       "data_x: 'nan' is not a number (_[local]_refln_two_theta_obs)"},
      {"infinity", head + loop + "_[local]_refln_two_theta_obs\n1 1 1 inf\n", 8,
       "data_x: 'inf' is not a number"},
      {"beyond a double", head + loop + "_[local]_refln_two_theta_obs\n1 1 1 1e999\n", 8,
       "data_x: '1e999' is not a number"},
      // A message is one line: a value of several lines shows its first, a long one 40 bytes.
      {"a text field where a number belongs",
       head + loop + "_[local]_refln_two_theta_obs\n1 1 1\n;27.3\n31.7\n;\n", 8,
       "data_x: '27.3...' is not a number (_[local]_refln_two_theta_obs)"},
      {"a text field where an index belongs",
       head + loop + "_[local]_refln_two_theta_obs\n1 1\n;\n2\n;\n27.3\n", 8,
       "data_x: '...' is not an integer (_refln_index_l)"},
      {"a long word where a number belongs",
       head + loop + "_[local]_refln_two_theta_obs\n1 1 1 " + std::string(100, 'x') + "\n", 8,
       "data_x: '" + std::string(40, 'x') + "...' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const readers::ReadResult r = readers::readcif(c.text, "bad.cif");
    // Some cases hold a good row ahead of the bad one. One bad row must cost the whole block, so
    // that no shortened list is passed on.
    EXPECT_TRUE(r.sets.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    // An error carries the bare file name, and the block appears inside the message as "data_x:";
    // a set has the block in its name instead.
    EXPECT_EQ(r.errors[0].name, "bad.cif");
    EXPECT_EQ(r.errors[0].line, c.line) << r.errors[0].what;
    EXPECT_NE(r.errors[0].what.find(c.message), std::string::npos) << r.errors[0].what;
    EXPECT_EQ(r.errors[0].what.find('\n'), std::string::npos) << r.errors[0].what;
  }
}

// Large files read whole: a value of 10 MB (not the 1 GB of a hostile file: the parser keeps no
// line limit, so the size only scales the time), a title of 10 MB, and a loop of 10^6 rows, each
// row with its line.
TEST(CifReader, LongLinesAndAMillionRows) {
  const std::string head = "data_x\n_diffrn_radiation_wavelength 1.54056\n";
  const std::string loop =
      "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_[local]_refln_two_theta_obs\n";
  const std::string zeros(10'000'000, '0');
  {
    const readers::ReadResult r =
        readers::readcif(head + loop + "1 1 1 27.3" + zeros + "\n2 0 0 31.7\n", "long.cif");
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
    ASSERT_EQ(r.sets.size(), 1u);
    ASSERT_EQ(r.sets[0].lines.size(), 2u);
    // Trailing zeros do not change the value, so ten million of them must still give exactly the
    // double of 27.3.
    EXPECT_EQ(r.sets[0].lines[0].position, 27.3);
    EXPECT_EQ(r.sets[0].lines[1].source_line, 9);
  }
  {
    const std::string title(10'000'000, 'x');
    const readers::ReadResult r = readers::readcif(
        "data_x\n_publ_section_title '" + title + "'\n" + loop + "1 1 1 27.3\n", "title.cif");
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.sets[0].title, title);
  }
  std::string rows;
  // A row takes 14 bytes, so a million rows need 14 million and the string never has to grow while
  // it is filled.
  rows.reserve(15'000'000);
  for (int i = 0; i < 1'000'000; ++i) rows += "1 1 1 27.3473\n";
  const readers::ReadResult r = readers::readcif(head + loop + rows, "million.cif");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  ASSERT_EQ(r.sets[0].lines.size(), 1'000'000u);
  EXPECT_EQ(r.sets[0].lines.back().position, 27.3473);
  EXPECT_EQ(r.sets[0].lines.front().source_line, 8);
  EXPECT_EQ(r.sets[0].lines.back().source_line, 1'000'007);
}

TEST(CifReader, ABadBlockLeavesTheOthers) {
  const std::string text =
      "data_good\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n1 1 1 "
      "3.2\n"
      "data_bad\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\nx 1 1 "
      "3.2\n";
  const readers::ReadResult r = readers::readcif(text, "f.cif");
  ASSERT_EQ(r.sets.size(), 1u);
  EXPECT_EQ(r.sets[0].name, "f.cif:good");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].line, 14);
}

TEST(CifReader, NumbersWithTheirSu) {
  struct Case {
    const char* text;
    double value;
    double su;  // -1: none
  };
  // The su is scaled by the last decimal and by the exponent. In 1.23e-3(4) the 4 counts
  // hundredths, so 0.04 times 1e-3 gives 4e-5; in 1.5E+2(1) it is 0.1 times 100, which gives 10.
  // Digits may exceed one place, as in -0.5(12) with 1.2, and without decimals 12(3) means 3.
  const Case cases[] = {
      {"27.3473(3)", 27.3473, 0.0003}, {"5.64119(15)", 5.64119, 0.00015}, {"240", 240, -1},
      {"1.23e-3(4)", 1.23e-3, 4e-5},   {"-0.5(12)", -0.5, 1.2},           {"12(3)", 12, 3},
      {"1.5E+2(1)", 150, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<readers::CifNumber> x = readers::cifnumber(c.text);
    ASSERT_TRUE(x);
    EXPECT_DOUBLE_EQ(x->value, c.value);
    if (c.su < 0) {
      EXPECT_FALSE(x->su);
    } else {
      ASSERT_TRUE(x->su);
      // The tolerance is relative, since the expected values run from 4e-5 to 10.
      EXPECT_NEAR(*x->su, c.su, 1e-12 * c.su);
    }
  }
  // The whole text has to be a number: a valid start such as 1.2 does not rescue an unclosed,
  // empty or non-numeric su, and a su without a value is refused too. The CIF placeholders ? and .
  // give no number either.
  for (const char* bad : {"?", ".", "", "abc", "1.2(", "1.2()", "1.2(x)", "(3)", "nan", "1,5"}) {
    EXPECT_FALSE(readers::cifnumber(bad)) << bad;
  }
}

}  // namespace
