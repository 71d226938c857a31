// Free-form and "(A)" reads, from a redirected console and from a file unit.
#include "textio/free_input.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/charconv.h"
#include "textio/child_process.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/units.h"

namespace {

using textio_test::runchild;
using textio_test::spit;
using textio_test::TempDir;

enum class Source { console, file };

constexpr std::int32_t int_unset = -999;
constexpr double real_unset = -999.0;

// Storage for the targets of one read; a read is written as "i" (integer), "r" (double), "t<n>"
// (text holder of n characters, free-form) or "A<n>" (one "(A)" text read).
struct Read {
  std::array<std::int32_t, 16> ints{};
  std::array<double, 16> reals{};
  std::array<std::string, 16> texts{};
  std::vector<char> kinds;
  std::vector<std::size_t> slots;
  bool text_read = false;
  std::vector<textio::Target> targets;

  explicit Read(std::string_view pattern) {
    std::size_t ni = 0, nr = 0, nt = 0;
    for (std::size_t p = 0; p < pattern.size();) {
      char k = pattern[p++];
      if (k == ' ') continue;
      if (k == 'i') {
        ints[ni] = int_unset;
        kinds.push_back('i');
        slots.push_back(ni++);
      } else if (k == 'r') {
        reals[nr] = real_unset;
        kinds.push_back('r');
        slots.push_back(nr++);
      } else {
        std::size_t len = 0;
        while (p < pattern.size() && pattern[p] >= '0' && pattern[p] <= '9')
          len = len * 10 + (pattern[p++] - '0');
        texts[nt] = std::string(len, '#');
        text_read = k == 'A';
        kinds.push_back('t');
        slots.push_back(nt++);
      }
    }
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      if (kinds[j] == 'i') targets.emplace_back(ints[slots[j]]);
      if (kinds[j] == 'r') targets.emplace_back(reals[slots[j]]);
      if (kinds[j] == 't') targets.emplace_back(texts[slots[j]]);
    }
  }

  textio::ReadOutcome run(int unit, textio::Branches b) {
    if (text_read) return textio::readtext(unit, texts[0], b);
    return textio::readfree(unit, std::span<const textio::Target>(targets), b);
  }

  std::string render() const {
    std::string s;
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      if (j > 0) s += ' ';
      if (kinds[j] == 'i') {
        std::int32_t v = ints[slots[j]];
        s += v == int_unset ? "_" : std::to_string(v);
      } else if (kinds[j] == 'r') {
        double v = reals[slots[j]];
        if (v == real_unset) {
          s += '_';
        } else {
          char buf[32];
          auto [end, ec] = textio::tochars(buf, buf + sizeof buf, v);
          s.append(buf, end);
        }
      } else {
        s += '[' + texts[slots[j]] + ']';
      }
    }
    return s;
  }
};

// Feeds `input` to the unit of `source`, runs the reads separated by '|' with both branches, and
// renders the targets: "_" for a target left untouched, END / ERR for the branch taken.
std::string runreads(Source source, std::string_view input, std::string_view reads) {
  TempDir dir;
  const std::string path = dir.file("input.txt");
  spit(path, input);
  int unit = textio::console_in;
  int in_fd = -1, null_fd = -1;
  if (source == Source::console) {
    in_fd = ::open(path.c_str(), O_RDONLY);
    null_fd = ::open("/dev/null", O_WRONLY);
    textio::setconsole(in_fd, null_fd);
  } else {
    unit = textio::dataset_unit;
    if (!textio::openunit(unit, path, textio::OpenStatus::old_file)) return "open failed";
  }
  std::string s;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = reads.find('|', start);
    Read r(
        reads.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    textio::ReadOutcome o = r.run(unit, {.end = true, .error = true});
    if (!s.empty()) s += " ; ";
    s += r.render();
    if (o == textio::ReadOutcome::end) s += " END";
    if (o == textio::ReadOutcome::error) s += " ERR";
    if (o != textio::ReadOutcome::done || bar == std::string_view::npos) break;
    start = bar + 1;
  }
  textio::closeall();
  if (in_fd >= 0) {
    textio::setconsole(0, 1);
    ::close(in_fd);
    ::close(null_fd);
  }
  return s;
}

struct Case {
  const char* input;
  const char* reads;
  const char* want;
};

void runtable(const Case* begin, const Case* end) {
  for (Source source : {Source::console, Source::file}) {
    for (const Case* c = begin; c != end; ++c) {
      SCOPED_TRACE(std::string(source == Source::console ? "console: " : "file: ") + c->input);
      EXPECT_EQ(runreads(source, c->input, c->reads), c->want);
    }
  }
}

TEST(FreeRead, SeparatorsNullValuesRepeatsAndSlash) {
  const Case cases[] = {
      {"1 2 3\n", "iii", "1 2 3"},
      {"1,2,3\n", "iii", "1 2 3"},
      {"1 , 2 ,3\n", "iii", "1 2 3"},     // a comma after the blanks joins their separator
      {"\t1\t2 \t 3\n", "iii", "1 2 3"},  // tabs are blanks
      {"1,,3\n", "iii", "1 _ 3"},         // null value between two commas
      {"1 ,, 3\n", "iii", "1 _ 3"},
      {",2,3\n", "iii", "_ 2 3"},     // comma at the very start
      {"  , 2 3\n", "iii", "_ 2 3"},  // ... after leading blanks
      {",,,\n", "iii", "_ _ _"},
      {"1,\n2,3\n", "iii", "1 2 3"},  // comma at the end of a line
      {"1\n,2 3\n", "iii", "1 2 3"},  // the line end was the separator's blank
      {"1,\n,3\n", "iii", "1 _ 3"},
      {"1\n2\n3\n", "iii", "1 2 3"},              // line ends are blanks
      {"\n   \n\t\n1 2\n\n3\n", "iii", "1 2 3"},  // empty and blank lines passed over
      {"3*7\n", "iii", "7 7 7"},
      {"2*7 8\n", "iii", "7 7 8"},
      {"2*,8\n", "iii", "_ _ 8"},  // r* alone: r null values
      {"1 2* \n", "iii", "1 _ _"},
      {"5*4\n9\n", "iii|i", "4 4 4 ; 9"},  // copies beyond the targets are dropped
      {"1/\n", "iii", "1 _ _"},
      {"1 /\n", "iii", "1 _ _"},
      {"1,/ 5\n", "iii", "1 _ _"},
      {"/\n", "iii", "_ _ _"},
      {"2*5/\n", "iii", "5 5 _"},
      {"3*1.0/\n", "rrrrrr", "1 1 1 _ _ _"},
      {"1 2/ 3\n4\n", "iii|i", "1 2 _ ; 4"},  // after a slash the line is done
      {"1.5, 2 ,3e1\n", "rrr", "1.5 2 30"},
      {"3 'x' 2.5\n", "i t1 r", "3 [x] 2.5"},
  };
  runtable(std::begin(cases), std::end(cases));
}

TEST(FreeRead, LinesContinuationAndEnd) {
  const Case cases[] = {
      {"1 2 3 4\n5\n", "ii|i", "1 2 ; 5"},  // rest of a line skipped when targets are full
      {"1\n2\n", "i|i", "1 ; 2"},           // the line end of the last value already passed
      {"1\n2\n3", "i|i|i", "1 ; 2 ; 3"},
      {"1 2 3", "iii", "1 2 3"},          // last line without line end
      {"1 2\r\n3\r\n", "iii", "1 2 3"},   // CR LF lines
      {"1 2\r9 9\n3\n", "iii", "1 2 3"},  // CR ends the line's characters
      {"1 2\n", "ii|i", "1 2 ; _ END"},
      {"1 2 3 4\n", "iiiii", "1 2 3 4 _ END"},  // end in the middle: values already read stay
      {"1 2 3 4\n\n  \n", "iiiii", "1 2 3 4 _ END"},
      {"", "iii", "_ _ _ END"},
      {"\n\n", "i", "_ END"},
      {"1 x 3\n", "iii", "1 _ _ ERR"},  // error: earlier values stay
      // an old end-of-file mark after the last reflection line
      {"1 2 3 4.5 0\n\x1a", "iiirr|iiirr", "1 2 3 4.5 0 ; 0 _ _ _ _ END"},
      {"1 2 3 4.5 0\n\x1a\n", "iiirr|iiirr", "1 2 3 4.5 0 ; 0 _ _ _ _ END"},
  };
  runtable(std::begin(cases), std::end(cases));
}

TEST(FreeRead, TextTargets) {
  const Case cases[] = {
      {"  yes\n", "t1", "[y]"},                        // blanks before the word skipped
      {"'a b' \"c,d/\"\n", "t4 t4", "[a b ] [c,d/]"},  // blanks, commas, slashes quoted
      {"'it''s'\n", "t5", "[it's ]"},                  // doubled delimiter
      {"\"say \"\"hi\"\"\"\n", "t8", "[say \"hi\"]"},
      {"abcdef xy\n", "t3 t3", "[abc] [xy ]"},  // cut and blank-filled
      {"2*ab\n", "t2 t2", "[ab] [ab]"},
      {"1*'y'\n", "t1", "[y]"},
      {"'ab\ncd\n", "t3 t3", "[ab ] [cd ]"},  // a quote open at the line end ends there
      {"'a/b' 2\n", "t3 i", "[a/b] 2"},
      {"x,,z\n", "t1 t1 t1", "[x] [#] [z]"},  // a null value keeps the holder
      {"'',5\n", "t2 i", "[  ] 5"},
  };
  runtable(std::begin(cases), std::end(cases));
}

TEST(TextRead, TakesTheLineAsTyped) {
  const std::string long_line(200, 'x');
  const std::string long_input = long_line + "\n5\n";
  const Case cases[] = {
      {"  Title\twith tab  \n", "A20", "[  Title\twith tab    ]"},
      {"\nabc\n", "A3|A3", "[   ] ; [abc]"},  // an empty line is the answer
      {"   \nq\n", "A2|A2", "[  ] ; [q ]"},
      {"abcdefghij\nxy\n", "A4|A4", "[abcd] ; [xy  ]"},
      {"ab\r\n", "A4", "[ab  ]"},
      {"ab\rcd\n", "A4", "[ab  ]"},
      {"x", "A4", "[x   ]"},
      {"'quoted', 1\n", "A8", "['quoted']"},
      {"", "A2", "[##] END"},
      {"1 2 3\nnext\n", "i|A4", "1 ; [next]"},
      {long_input.c_str(), "A3|i", "[xxx] ; 5"},  // a redirected line of any length is one line
  };
  runtable(std::begin(cases), std::end(cases));
}

TEST(FreeRead, ConvertsIntegers) {
  struct IntCase {
    const char* input;
    std::int32_t want;
  };
  const IntCase cases[] = {
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"+5", 5},
      {"-0", 0},
      {"0042", 42},
      {"12\x1a", 12},  // Ctrl-Z ends the digits
      {"\x1a", 0},
      {"7\x1axyz", 7},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(runreads(Source::file, std::string(c.input) + "\n", "i"), std::to_string(c.want));
  }
}

TEST(FreeRead, ConvertsToTheNearestDouble) {
  struct RealCase {
    const char* input;
    double want;
  };
  // The literals are converted by the compiler, a correctly rounding conversion of its own.
  const RealCase cases[] = {
      {"20", 20.0},
      {"1.5+3", 1500.0},  // sign-only exponent
      {"1.5-3", 0.0015},
      {"1.5e3", 1500.0},
      {"1.5E+3", 1500.0},
      {"1.5d3", 1500.0},
      {"1.5D-3", 0.0015},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"+0.25e-1", 0.025},
      {"0.1", 0.1},
      {"007.50", 7.5},
      {"1E0010", 1e10},
      {"0.30000000000000004", 0.30000000000000004},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1e308", 1e308},
      {"1.7976931348623157e308", DBL_MAX},
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9e-324", 4.9406564584124654e-324},  // nearest is the smallest denormal
      {"2e-324", 0.0},                        // too small: 0
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0e999999999999", 0.0},
      {"-0", -0.0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    spit(dir.file("x"), std::string(c.input) + "\n");
    ASSERT_TRUE(
        textio::openunit(textio::dataset_unit, dir.file("x"), textio::OpenStatus::old_file));
    double v = -999;
    EXPECT_EQ(textio::readfree(textio::dataset_unit, {v}), textio::ReadOutcome::done);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.want)) << v;
    textio::closeall();
  }
}

TEST(ConvReal, EqualsTheCorrectlyRoundedValueAroundTheExactProducts) {
  // Up to 15 digits times 10^q, |q| <= 22, and just past those limits, in the forms a data set
  // uses; strtod of the plain decimal text is the correctly rounded value to compare with.
  std::mt19937_64 gen(20261222);
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d.push_back(static_cast<char>('0' + gen() % 10));
    return d;
  };
  int checked = 0;
  for (int n = 1; n <= 17; ++n) {
    for (int q = -25; q <= 25; ++q) {
      for (int rep = 0; rep < 40; ++rep) {
        const std::string mantissa = digits(n);
        // The point anywhere in the digits, or an exponent, or both, sometimes zeros around.
        const std::size_t point = static_cast<std::size_t>(gen() % (mantissa.size() + 1));
        std::string text = (gen() % 4 == 0 ? "00" : "") + mantissa.substr(0, point) + "." +
                           mantissa.substr(point) + (gen() % 4 == 0 ? "000" : "");
        const long long e = q + static_cast<long long>(mantissa.size() - point);
        const char* letters[] = {"e", "E", "d", "D", ""};
        const char* letter = letters[gen() % 5];
        const std::string exponent =
            (e >= 0 && *letter != '\0' && gen() % 2 ? "+" : "") + std::to_string(e);
        if (*letter == '\0' && e >= 0) text += "+";
        text += letter + exponent;
        const bool negative = gen() % 2 == 0;
        if (negative) text = "-" + text;
        SCOPED_TRACE(text);
        const std::string plain = (negative ? "-0." : "0.") + mantissa + "e" +
                                  std::to_string(q + static_cast<long long>(mantissa.size()));
        const double want = std::strtod(plain.c_str(), nullptr);
        double got = -999;
        ASSERT_EQ(textio::convreal(text, got), textio::Condition::none);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << got;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 17 * 51 * 40);
}

TEST(FreeRead, ConversionsSetOffNoTrap) {
  // Run with the traps of the program; a conversion that overflowed or divided would end the child.
  const char* inputs = "1.7976931348623157e308 1.8e308\n";
  auto r = runchild(
      [&] {
        textio::installtraps();
        double a = 0, b = 0;
        textio::readfree(textio::console_in, {a}, {});
        textio::readfree(textio::console_in, {a, b}, {});
      },
      std::string("2.4e-320 4.9e-324 1e-400\n") + inputs);
  EXPECT_EQ(r.err, "\r\nrun-time error F6102: READ(CON)\r\n- number out of range\r\n");
  EXPECT_EQ(r.status, 1);
}

struct FailCase {
  const char* input;
  const char* reads;
  int number;
};

std::string expectedreport(int number, std::string_view unit) {
  const char* message = "";
  switch (number) {
    case 6100:
      message = "integer overflow";
      break;
    case 6101:
      message = "invalid integer";
      break;
    case 6102:
      message = "number out of range";
      break;
    case 6103:
      message = "invalid number";
      break;
    case 6501:
      message = "end of file";
      break;
    case 6502:
      message = "zero repeat count";
      break;
    case 6503:
      message = "multiple repeat count";
      break;
    case 6504:
      message = "quoted value for a number";
      break;
  }
  return "\r\nrun-time error F" + std::to_string(number) + ": READ(" + std::string(unit) +
         ")\r\n- " + message + "\r\n";
}

TEST(FreeRead, FailuresEndTheRunWithTheirNumber) {
  const FailCase cases[] = {
      {"2147483648\n", "i", 6100},
      {"-2147483649\n", "i", 6100},
      {"99999999999999999999\n", "i", 6100},
      {"2.0\n", "i", 6101},
      {"a\n", "i", 6101},
      {"1e3\n", "i", 6101},
      {"-\n", "i", 6101},
      {"12x99999999999\n", "i", 6101},
      {"1 2 3\nEND\n", "iii|iii", 6101},
      {"1e309\n", "r", 6102},
      {"-1.8e308\n", "r", 6102},
      {"1e99999999999999999999\n", "r", 6102},
      {"1.5x\n", "r", 6103},
      {"abc\n", "r", 6103},
      {".\n", "r", 6103},
      {"+\n", "r", 6103},
      {"1e\n", "r", 6103},
      {"1.5e+\n", "r", 6103},
      {"1.54059291000.000\n", "rr", 6103},
      {"1.5\x1a\n", "r", 6103},
      {"", "i", 6501},
      {"\n\n", "i", 6501},
      {"1\n", "ii", 6501},
      {"", "A4", 6501},
      {"0*5\n", "i", 6502},
      {"0*\n", "i", 6502},
      {"2*3*4\n", "ii", 6503},
      {"2*3*\n", "ii", 6503},
      {"'5'\n", "i", 6504},
      {"\"5\"\n", "r", 6504},
      {"2*'y'\n", "i", 6504},
  };
  for (Source source : {Source::console, Source::file}) {
    for (const FailCase& c : cases) {
      SCOPED_TRACE(std::string(source == Source::console ? "console: " : "file: ") + c.input);
      TempDir dir;
      spit(dir.file("data.tva"), c.input);
      auto r = runchild(
          [&] {
            int unit = textio::console_in;
            if (source == Source::file) {
              unit = textio::dataset_unit;
              if (!textio::openunit(unit, "  data.tva  ", textio::OpenStatus::old_file))
                ::_exit(99);
            }
            std::string_view reads = c.reads;
            for (std::size_t start = 0;;) {
              std::size_t bar = reads.find('|', start);
              Read(reads.substr(start, bar == std::string_view::npos ? bar : bar - start))
                  .run(unit, {});
              if (bar == std::string_view::npos) break;
              start = bar + 1;
            }
          },
          source == Source::console ? c.input : "", dir.path);
      EXPECT_EQ(r.err, expectedreport(c.number, source == Source::console ? "CON" : "data.tva"));
      EXPECT_EQ(r.status, 1);
    }
  }
}

TEST(FreeRead, ErrorBranchInsteadOfReport) {
  // With its branches a read returns instead: a bad value, and the end of the input.
  const Case cases[] = {
      {"x\n", "i", "_ ERR"},
      {"0*1\n", "i", "_ ERR"},
      {"'1'\n", "r", "_ ERR"},
      {"", "A3", "[###] END"},
  };
  runtable(std::begin(cases), std::end(cases));
}

}  // namespace
