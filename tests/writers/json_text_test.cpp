// The JSON text read back by Python's json module: numbers to the last bit, strings to the byte.
#include "writers/json_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "results/quoting.h"
#include "writers/python_run.h"

namespace {

// Writes values with JsonWriter, lets Python's json module parse the text and compares what comes
// back, so the writer is judged by an independent reader. Numbers travel beside their hexadecimal
// form, which holds a double exactly; strings come back as hex of their UTF-8 bytes. The last test
// fixes the layout itself, with no Python involved.
std::string hexfloat(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", x);
  return buffer;
}

TEST(JsonNumber, ShortestTextReadsBackToTheSameDouble) {
  // Zero with a sign, the smallest subnormal, both ends of the normal range and large powers of
  // ten are the places where shortest formatting tends to slip.
  const double values[] = {0.1,
                           1.0 / 3.0,
                           -0.0,
                           5.641223,
                           1e-300,
                           5e-324,
                           DBL_MIN,
                           DBL_MAX,
                           123456789012345680000.0,
                           -1.5405929e160,
                           2.0 / 7.0 * 1e-7,
                           90.0,
                           1e21,
                           1e22};
  writers::JsonWriter w;
  w.beginarray();
  for (double v : values) {
    w.beginarray();
    w.number(v);
    w.string(hexfloat(v));
    w.endarray();
  }
  w.endarray();
  // Integers are accepted because 90.0 may be written without a point. copysign is needed since
  // -0.0 equals 0.0: a bare -0 would be read as the integer 0 and lose its sign.
  const auto r = clitest::python(
      "import json, sys, math\n"
      "pairs = json.load(open(sys.argv[1]))\n"
      "for x, h in pairs:\n"
      "    want = float.fromhex(h)\n"
      "    assert isinstance(x, float) or isinstance(x, int), x\n"
      "    assert float(x) == want and math.copysign(1, float(x)) == math.copysign(1, want), (x, "
      "h)\n"
      "print(len(pairs))\n",
      w.text());
  EXPECT_EQ(r.status, 0) << r.out;
  // The count shows that the loop saw every pair; an empty list would pass the assertions too.
  EXPECT_EQ(r.out, std::to_string(std::size(values)) + "\n");
  // Shortest: no digit more than the double needs.
  EXPECT_EQ(results::jsonnumber(0.1), "0.1");
  EXPECT_EQ(results::jsonnumber(5.641223), "5.641223");
  // JSON has no notation for NaN or infinity.
  EXPECT_EQ(results::jsonnumber(std::nan("")), "null");
  EXPECT_EQ(results::jsonnumber(-INFINITY), "null");
}

TEST(JsonString, EscapesAndKeepsEveryCharacter) {
  struct Case {
    // A std::string, not a pointer, so that a zero byte can be part of it: the third case has
    // eleven characters and its length of 12 takes in the literal's terminating zero.
    std::string text;
    std::string utf8;  // what Python must read, as UTF-8
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"a\" \\ b/c", "say \"a\" \\ b/c"},
      {std::string("tab\there\x01\x1f\x7f", 12), std::string("tab\there\x01\x1f\x7f", 12)},
      {"line\nfeed\rreturn", "line\nfeed\rreturn"},  // a file name may hold them
      {"caf\xc3\xa9 \xe2\x84\xab \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x84\xab \xf0\x9f\x98\x80"},  // valid UTF-8 kept
      {"caf\xe9", "caf\xc3\xa9"},                     // a lone Latin-1 byte reads as U+00E9
      {"\xc3", "\xc3\x83"},                           // a cut sequence: its byte as Latin-1
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},   // an encoded surrogate is no UTF-8
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},               // nor an overlong slash
  };
  writers::JsonWriter w;
  w.beginobject();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    w.key("k" + std::to_string(i));
    w.string(cases[i].text);
  }
  w.endobject();
  // Hex keeps each string on one output line even when it holds line feeds or control characters.
  const auto r = clitest::python(
      "import json, sys\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "for i in range(len(d)):\n"
      "    print(d['k%d' % i].encode('utf-8').hex())\n",
      w.text());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string want;
  for (const Case& c : cases) {
    // Unsigned, because a negative char would widen to ffffffc3 instead of c3 and overrun the two
    // digits.
    for (unsigned char ch : c.utf8) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", ch);
      want += hex;
    }
    want += "\n";
  }
  EXPECT_EQ(r.out, want);
}

TEST(JsonWriter, NestsObjectsAndArrays) {
  writers::JsonWriter w;
  w.beginarray();
  w.beginobject();
  w.key("a");
  w.beginarray();
  w.endarray();
  w.key("b");
  w.beginobject();
  w.endobject();
  w.key("c");
  w.null();
  w.key("d");
  w.boolean(false);
  w.key("e");
  w.integer(-7);
  w.endobject();
  w.endarray();
  // Empty containers stay closed on one line, others indent by two blanks a level, and the
  // finished text ends with a line feed.
  EXPECT_EQ(w.text(),
            "[\n"
            "  {\n"
            "    \"a\": [],\n"
            "    \"b\": {},\n"
            "    \"c\": null,\n"
            "    \"d\": false,\n"
            "    \"e\": -7\n"
            "  }\n"
            "]\n");
}

}  // namespace
