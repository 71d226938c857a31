// The command line's reader: the mistakes it names with their lines, and the same values as the
// dialog's reader on every file that reader accepts.
#include "readers/data_set_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <random>

#include "run/data_set_file.h"
#include "textio/files.h"
#include "textio/units.h"

namespace {

namespace fs = std::filesystem;

const std::string head = "Title\n1.54056 240\n7\n3*5.64 3*90\n";

TEST(DataSetReader, NamesTheLineOfEachMistake) {
  struct Case {
    std::string text;
    int line;
    const char* what;
  };
  const Case cases[] = {
      {"", 1, "the file is empty"},
      {"Title\n", 1, "the file ends before the wavelength and the radius is complete"},
      {"Title\n1.54056\n\n", 3, "the file ends before the wavelength and the radius is complete"},
      {"Title\n1.54056 240\n7\n5.64 5.64\n", 4, "the file ends before the trial cell is complete"},
      {"Title\n1,54056 240\n7\n3*5.64 3*90\n", 2,
       "a third number '240' after the wavelength and the radius (a decimal comma?)"},
      {"Title\n1.54056 240 1.5\n7\n3*5.64 3*90\n", 2,
       "a third number '1.5' after the wavelength and the radius (a decimal comma?)"},
      {"Title\n1.54056\n240, 2\n7\n3*5.64 3*90\n", 3,
       "a third number '2' after the wavelength and the radius (a decimal comma?)"},
      {"Title\nCu 240\n", 2, "'Cu' is not a number (wavelength)"},
      // A message is one line of text: a control character is named, never written out.
      {"Title\n\x04 240\n", 2, "a control character (byte 0x04) in a value (wavelength)"},
      {head + "1 1 1 27.3\x1b[31m 0\n", 5,
       "a control character (byte 0x1b) in a value (two-theta)"},
      {head + "1\x7f 1 1 27.3 0\n", 5, "a control character (byte 0x7f) in a value (h)"},
      {"Title\n1.54056 240\n7.0\n", 3, "'7.0' is not an integer (crystal system code)"},
      {"Title\n1.54056 240\n'7'\n", 3,
       "a quoted value where a number belongs (crystal system code)"},
      {"Title\n1.54056 240\n99999999999\n", 3,
       "'99999999999' is too large for crystal system code"},
      {"Title\n1.54056 240\n7\n0*5.64\n", 4, "a repeat count of 0"},
      {"Title\n1.54056 240\n7\n2*3*5.64\n", 4, "a second repeat count in one value"},
      {"Title\n1.54056 240\n7\n5.64 5.64 5.64 90 90 9O\n", 4, "'9O' is not a number (gamma)"},
      {"Title\n1.54056 240\n7\n1e999 5.64 5.64 90 90 90\n", 4,
       "'1e999' is beyond the range of a number (a)"},
      // The classic reader would take the next line's h as the fifth value.
      {head + "1 1 1 27.3 0\n2 0 0\n31.7 0\n", 6,
       "a reflection needs h, k, l and two-theta on one line; this line holds 3 values"},
      {head + "1 1 1\n", 5,
       "a reflection needs h, k, l and two-theta on one line; this line holds 3 values"},
      {head + "1\n", 5,
       "a reflection needs h, k, l and two-theta on one line; this line holds 1 value"},
      {head + "1 1 1 27.3 0\nabc 0 0 31.7 0\n", 6, "'abc' is not an integer (h)"},
      {head + "1 1 1 27.3x 0\n", 5, "'27.3x' is not a number (two-theta)"},
      {head + "1 1 1 27.3 0.0003 \n1 1 1 27.3 zz\n", 6, "'zz' is not a number (the fifth value)"},
      {head + "1 1 1 27.3 0\nEND\n2 0 0 31.7 0\n", 6,
       "the list of reflections goes on after its end mark"},
      {head + "1 1 1 27.3 0\nEND of list\n", 6, "'END' is not an integer (h)"},
      {head + "1 1 1 27.3 0\n" + std::string(textio::max_line_length + 1, '1') + "\n", 6,
       "line longer than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = readers::readdataset(c.text);
    ASSERT_TRUE(got->error);
    EXPECT_EQ(got->error->line, c.line);
    EXPECT_EQ(got->error->what, c.what);
  }
}

TEST(DataSetReader, FourValuesEndMarksAndRemarks) {
  // Four values give a fifth of 0, on the last line too; END in any case ends the list, blank
  // lines after it allowed; a remark follows the wavelength and the radius.
  const auto got = readers::readdataset(
      "Title that is longer than eighty characters, to be cut where the dialog cuts it: "
      "here|after\r\n"
      "1.54056 240  Cu Ka1, 0.5 mm slit\r\n7\r\n3*5.64 3*90\r\n"
      "1 1 1 27.3 0.0003 extra 9 words\r\n\r\n2 0 0 31.7\r\n2 2 0 45.5\r\nEnd\r\n  \r\n");
  ASSERT_FALSE(got->error) << got->error->what;
  EXPECT_EQ(got->data.title,
            "Title that is longer than eighty characters, to be cut where the dialog cuts it:");
  EXPECT_EQ(got->data.wavelength, 1.54056);
  EXPECT_EQ(got->data.goniometer_radius, 240.0);
  ASSERT_EQ(got->count, 3);
  EXPECT_EQ(got->four_value_lines, 2);
  EXPECT_TRUE(got->end_mark);
  EXPECT_EQ(got->data.reflections[0].auxiliary, 0.0003);
  EXPECT_EQ(got->data.reflections[1].two_theta_obs, 31.7);
  EXPECT_EQ(got->data.reflections[1].auxiliary, 0.0);
  EXPECT_EQ(got->data.reflections[2].h, 2);
  EXPECT_EQ(got->data.reflections[2].auxiliary, 0.0);
  // A line holding only the old end-of-file mark ends the list as well.
  EXPECT_EQ(readers::readdataset(head + "1 1 1 27.3 0\n\x1a\n")->count, 1);
}

// The command line's own rules: decimal commas caught wherever they stand (a comma between two
// digits, a sixth value), comments and a byte-order mark passed over; every other mistake named
// as before, at its line counted with the comments.
TEST(DataSetReader, StrictRulesOfTheCommandLine) {
  struct Case {
    std::string text;
    int line;
    const char* what;
  };
  const char* comma = "'): a decimal comma? Separate the values by blanks";
  const Case cases[] = {
      {head + "1 1 1 27,3473 0.0003\n", 5, "a comma between two digits ('27,3473"},
      {head + "1 1 1 27.3 0\n2 0 0 31,6868 0,0001\n", 6, "a comma between two digits ('31,6868"},
      {"Title\n1,54056 240\n7\n3*5.64 3*90\n", 2, "a comma between two digits ('1,54056"},
      // Commas between values are decimal commas too: the two cannot be told apart.
      {"Title\n1.54056 240\n7\n5.64,5.64,5.64,90,90,90\n", 4,
       "a comma between two digits ('5.64,5.64"},
      {"NaCl 1,2 run\n1.54056 240\n7\n3*5.64 3*90\n", 1, "a comma between two digits ('1,2"},
      {head + "1 1 1 27 3473 0\n", 5,
       "more than five values on a reflection line ('0' after h, k, l, two-theta and the fifth "
       "value)"},
      {head + "3 1 1 1 27.3 0.0003 remark\n", 5,
       "more than five values on a reflection line ('0.0003' after h, k, l, two-theta and the "
       "fifth value)"},
      {"# made by hand\nTitle\n# Cu\n1.54056 240\n7\n3*5.64 3*90\n1 1 1 27.3x 0\n", 7,
       "'27.3x' is not a number (two-theta)"},
      {"# only a comment\n", 1, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = readers::readdataset(c.text, true);
    ASSERT_TRUE(got->error);
    EXPECT_EQ(got->error->line, c.line);
    const std::string want =
        c.what + std::string(std::string(c.what).starts_with("a comma") ? comma : "");
    EXPECT_EQ(got->error->what, want);
  }
  // The same text read as the dialog reads it has no such error.
  EXPECT_FALSE(readers::readdataset(head + "1 1 1 27,3473 0.0003\n")->error);

  // Comments anywhere, a comma in a comment, a slash after the fifth value, a byte-order mark.
  const std::string text =
      "\xEF\xBB\xBFNaCl\n  # wavelength, radius 1,2\n1.54056 240\n#\n7\n3*5.64 3*90\n"
      "# h k l 2theta sigma\n1 1 1 27.3473 0.0003 / end\n\n  # strongest\n2 0 0 31.6868\n";
  const auto got = readers::readdataset(text, true);
  ASSERT_FALSE(got->error) << got->error->line << ": " << got->error->what;
  EXPECT_EQ(got->data.title, "NaCl" + std::string(76, ' '));
  EXPECT_EQ(got->data.wavelength, 1.54056);
  EXPECT_EQ(got->data.system_code, 7);
  ASSERT_EQ(got->count, 2);
  EXPECT_EQ(got->data.reflections[0].two_theta_obs, 27.3473);
  EXPECT_EQ(got->data.reflections[1].h, 2);
  // Without the strict rules the mark is part of the title, as the dialog reads it.
  EXPECT_EQ(readers::readdataset("\xEF\xBB\xBFNaCl\n1.54056 240\n7\n3*5.64 3*90\n")
                ->data.title.substr(0, 7),
            "\xEF\xBB\xBFNaCl");
}

// The dialog stops at its 301st line; this reader takes every line, and a fault after the 300th
// is still named at its line.
TEST(DataSetReader, TakesAnyNumberOfLines) {
  std::string text = head;
  for (int i = 0; i < 10000; ++i) text += std::to_string(i % 7 + 1) + " 1 1 27.3 0\n";
  const auto got = readers::readdataset(text);
  ASSERT_FALSE(got->error);
  EXPECT_EQ(got->count, 10000);
  ASSERT_EQ(got->data.count(), 10000);
  EXPECT_FALSE(got->data.too_many);
  EXPECT_EQ(got->data.reflections[9999].h, 9999 % 7 + 1);
  const auto late = readers::readdataset(text + "1 1 x 30.1 0\n");
  ASSERT_TRUE(late->error);
  EXPECT_EQ(late->error->line, 4 + 10000 + 1);
  EXPECT_EQ(late->error->what, "'x' is not an integer (l)");
}

// Random files in every form the dialog's reader accepts (separators, repeats, null values, the
// slash, exponents, lines split and joined, CR LF, blank lines, remarks), read both ways.
class SameValues : public ::testing::Test {
 protected:
  void TearDown() override {
    textio::closeall();
    fs::remove_all(dir_);
  }
  cellrefine::DataSet& dialogread(const std::string& text, int& count) {
    const fs::path p = dir_ / ("in" + std::to_string(++files_) + ".tva");
    std::ofstream(p, std::ios::binary) << text;
    EXPECT_TRUE(textio::openunit(textio::dataset_unit, p.string(), textio::OpenStatus::old_file));
    data_ = cellrefine::DataSet{};
    run::readhead(data_);
    count = run::readrefl(data_, [](cellrefine::Reflection&) {});
    return data_;
  }
  fs::path dir_ =
      fs::temp_directory_path() / ("torvanew-cli-same-" + std::to_string(std::random_device{}()));
  int files_ = 0;
  cellrefine::DataSet data_;
};

std::string pick(std::mt19937& rng, std::initializer_list<const char*> options) {
  std::uniform_int_distribution<std::size_t> d(0, options.size() - 1);
  return *(options.begin() + d(rng));
}

TEST_F(SameValues, AsTheDialogsReader) {
  fs::create_directories(dir_);
  std::mt19937 rng(20261222);
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  for (int file = 0; file < 300; ++file) {
    const std::string eol = chance(30) ? "\r\n" : "\n";
    auto sep = [&] { return pick(rng, {" ", "  ", ",", " , ", "\t", ", "}); };
    std::string t =
        pick(rng, {"NaCl, 'halite' \"x\"", "", "   leading blanks", "a/b*c 3*4 ,,"}) + eol;
    // wavelength and radius: one line or two, exponents, a remark, a slash
    t += pick(rng, {"1.54056", "1.54056D0", "15.4056E-1", "+1.54056", ".154056e1", "0.154056+1"});
    t += chance(25) ? eol + pick(rng, {"", " "}) + eol : sep();
    t += pick(rng, {"240", "240.", "2.4D2", "240.0"});
    t += pick(rng, {"", " Cu Ka1", ", remark", " / anything", "\t-- note"}) + eol;
    if (chance(20)) t += eol;
    t += pick(rng, {"7", "+7", " 7 ", "7 cubic", "4", "7/"}) + eol;
    t += pick(rng, {"3*5.64 3*90", "5.64,5.64,5.64,90,90,90", "5.64 5.64 5.64 90 90 90 /",
                    "5.64,,5.64,90,90,90", "5.64 5.64\n5.64 90 90 90", "2*5.64 5.64 3*90 7.5",
                    "5.64 5.64 5.64 /", "3*5.64,3*"});
    t += eol;
    const int lines = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < lines; ++i) {
      if (chance(10)) t += pick(rng, {"", "  ", "\t"}) + eol;
      std::string h = std::to_string(std::uniform_int_distribution<int>(-5, 9)(rng));
      std::string two_theta =
          std::to_string(std::uniform_int_distribution<int>(1000, 1500000)(rng) / 10000.0);
      switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0:
          t += h + " 1 1 " + two_theta + " 0.0003";
          break;
        case 1:
          t += "2*" + h + sep() + "1" + sep() + two_theta + sep() + "1e-4 extra words";
          break;
        case 2:
          t += h + ",,1," + two_theta + ",5";
          break;
        case 3:
          t += h + " 0 0 " + two_theta + " /";
          break;
        case 4:
          t += "  " + h + "   2   0   " + two_theta + "   0.00010   9   9";
          break;
        case 5:
          t += h + sep() + "1" + sep() + "0" + sep() + two_theta + sep() + "2*";
          break;
        case 6:
          t += "3*" + h + " " + two_theta + "D0 +1.5-3";
          break;
        case 7:
          t += h + " 1 2 " + two_theta + " 0 'quoted words are skipped'";
          break;
      }
      t += eol;
    }
    if (chance(20)) t += pick(rng, {"", "  ", "\x1a"}) + eol;
    if (chance(20) && !t.empty()) t.erase(t.size() - eol.size());  // no line end at the end

    SCOPED_TRACE(t);
    int dialog_count = 0;
    const cellrefine::DataSet& d = dialogread(t, dialog_count);
    const auto c = readers::readdataset(t);
    ASSERT_FALSE(c->error) << c->error->line << ": " << c->error->what;
    EXPECT_EQ(c->four_value_lines, 0);
    const cellrefine::DataSet& e = c->data;
    EXPECT_EQ(e.title, d.title);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(e.wavelength),
              std::bit_cast<std::uint64_t>(d.wavelength));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(e.goniometer_radius),
              std::bit_cast<std::uint64_t>(d.goniometer_radius));
    EXPECT_EQ(e.system_code, d.system_code);
    EXPECT_EQ(e.too_many, d.too_many);
    const double want_cell[6] = {d.trial_cell.a,     d.trial_cell.b,    d.trial_cell.c,
                                 d.trial_cell.alpha, d.trial_cell.beta, d.trial_cell.gamma};
    const double got_cell[6] = {e.trial_cell.a,     e.trial_cell.b,    e.trial_cell.c,
                                e.trial_cell.alpha, e.trial_cell.beta, e.trial_cell.gamma};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got_cell[i]),
                std::bit_cast<std::uint64_t>(want_cell[i]));
    ASSERT_EQ(c->count, dialog_count);
    ASSERT_EQ(e.count(), d.count());
    for (int i = 0; i < d.count(); ++i) {
      const auto& x = e.reflections[static_cast<std::size_t>(i)];
      const auto& y = d.reflections[static_cast<std::size_t>(i)];
      EXPECT_EQ(x.h, y.h);
      EXPECT_EQ(x.k, y.k);
      EXPECT_EQ(x.l, y.l);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(x.two_theta_obs),
                std::bit_cast<std::uint64_t>(y.two_theta_obs));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(x.auxiliary),
                std::bit_cast<std::uint64_t>(y.auxiliary));
    }
    if (HasFailure()) return;
  }
}

}  // namespace
