// The command line behaves as the tools beside it: short options, "--", the nearest option for a
// mistyped one, one form for every complaint with the system's reason, and a batch's progress on
// a terminal only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

std::string example(const char* name) { return e2e::slurp(fs::path(TORVANEW_EXAMPLES_DIR) / name); }

TEST(Conventions, ShortOptionsAreTheLongOnes) {
  e2e::Scratch s;
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  e2e::put(s.dir / "-t.tva", example("LAB6.TVA"));
  const e2e::Outcome longer =
      e2e::runwith(s.dir, {"--terms", "auto", "--json", "long.json", "TORVA.TVA"}, "");
  const e2e::Outcome shorter = e2e::runwith(s.dir, {"-t", "auto", "-jshort.json", "TORVA.TVA"}, "");
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_EQ(shorter.status, 0) << shorter.err;
  EXPECT_EQ(shorter.out, longer.out);
  EXPECT_EQ(e2e::slurp(s.dir / "short.json"), e2e::slurp(s.dir / "long.json"));
  // After "--" a name that looks like an option is a data set.
  const e2e::Outcome named = e2e::runwith(s.dir, {"-t", "none", "--", "-t.tva"}, "");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("  file          -t.tva\n"), std::string::npos);
  const e2e::Outcome version = e2e::runwith(s.dir, {"-V"}, "");
  EXPECT_EQ(version.out, "torvanew " TORVANEW_VERSION "\n");
  EXPECT_EQ(e2e::runwith(s.dir, {"-h"}, "").out, e2e::runwith(s.dir, {"--help"}, "").out);
}

TEST(Conventions, AMistypedOptionGetsTheNearest) {
  e2e::Scratch s;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--term", "auto", "x"}, "torvanew: --term: unknown option; did you mean --terms?\n"},
      {{"--te", "auto", "x"}, "torvanew: --te: unknown option; did you mean --terms?\n"},
      {{"--jsno", "o.json", "x"}, "torvanew: --jsno: unknown option; did you mean --json?\n"},
      {{"--wavelenght", "CuKa1", "x"},
       "torvanew: --wavelenght: unknown option; did you mean --wavelength?\n"},
      {{"--temperature", "x"}, "torvanew: --temperature: unknown option\n"},
      {{"-x", "x"}, "torvanew: -x: unknown option\n"},
  };
  for (const Case& c : cases) {
    const e2e::Outcome got = e2e::runwith(s.dir, c.args, "");
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, c.err + std::string("Try 'torvanew --help' for more information.\n"));
  }
}

// Inputs and outputs alike: "torvanew: FILE[:LINE]: reason", the system's reason where it has one.
TEST(Conventions, EveryComplaintInOneForm) {
  e2e::Scratch s;
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  fs::create_directory(s.dir / "locked");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"missing.tva"}, "torvanew: missing.tva: cannot be opened: No such file or directory\n"},
      {{"--files-from", "missing.txt"},
       "torvanew: missing.txt: cannot be opened: No such file or directory\n"},
      {{"--cif", "nowhere/out.cif", "TORVA.TVA"},
       "torvanew: nowhere/out.cif: cannot be written: No such file or directory\n"},
      {{"--report", "nowhere/out.rep", "TORVA.TVA"},
       "torvanew: nowhere/out.rep: cannot be written: No such file or directory\n"},
      {{"--json", "/dev/full", "TORVA.TVA"},
       "torvanew: /dev/full: write failed: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const e2e::Outcome got = e2e::runwith(s.dir, c.args, "");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST(Conventions, HelpStatesTheSignOfEachCorrection) {
  e2e::Scratch s;
  const std::string help = e2e::runwith(s.dir, {"--help"}, "").out;
  const std::size_t signs = help.find("\nSigns of the corrections:\n");
  ASSERT_NE(signs, std::string::npos) << help;
  const std::string section = help.substr(signs, help.find("\n\n", signs + 1) - signs);
  // Each known correction (--known's zero, displacement, mu and thickness, slit) and each refined
  // term, with the sense of its sign.
  for (const char* what :
       {"added", "zero shift     + z", "displacement   + (360/pi) (s/R) cos(theta)",
        "transparency   + (360/pi) sin(2 theta)/(4 R mu)", "thin: times 1 - x/(e^x - 1)",
        "flat specimen  + (30/pi) (pi alpha/180)^2 cot(theta)", "-0.09 deg",
        "observed 0.09 deg\ntoo high"}) {
    EXPECT_NE(section.find(what), std::string::npos) << what << "\n" << section;
  }
  for (const std::string& line : e2e::lines(help)) {
    if (line.find("json.load") == std::string::npos &&
        line.find("into one CIF") == std::string::npos) {  // the example pipe
      EXPECT_LE(line.size(), 81u) << line;                 // 80 and the line end
    }
  }
}

// The sign the help gives is the program's: lines observed 0.09 deg too high refine to a zero
// shift of -0.09 deg, and a known zero shift of -0.09 deg corrects them.
TEST(Conventions, TheZeroShiftHasTheSignTheHelpGives) {
  e2e::Scratch s;
  e2e::put(s.dir / "z.tva",
           e2e::slurp(fs::path(TORVANEW_EXAMPLES_DIR) / "series" / "LAB6_Z09.TVA"));
  const e2e::Outcome refined = e2e::runwith(s.dir, {"-t", "zero", "z.tva"}, "");
  EXPECT_NE(refined.out.find("  zero shift    -0.089"), std::string::npos) << refined.out;
  const e2e::Outcome known = e2e::runwith(s.dir, {"-k", "zero=-0.09", "z.tva"}, "");
  EXPECT_NE(known.out.find("  a             4.1568"), std::string::npos)
      << known.out;  // certified 4.156826
}

// Progress only on a terminal: under a pseudo-terminal (script) the count and the time left,
// never in a file.
TEST(Conventions, ProgressOnATerminalOnly) {
  e2e::Scratch s;
  std::string names;
  for (int i = 0; i < 4; ++i) {
    e2e::put(s.dir / ("s" + std::to_string(i) + ".tva"), example("TORVA.TVA"));
    names += " s" + std::to_string(i) + ".tva";
  }
  const std::string bin = fs::absolute(e2e::binary()).string();
  const std::string command = "cd '" + s.dir.string() + "' && script -qec \"'" + bin + "'" + names +
                              " > out.txt\" /dev/null > tty.txt 2>&1 && '" + bin + "'" + names +
                              " > out2.txt 2> err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tty = e2e::slurp(s.dir / "tty.txt");
  for (const char* step : {"torvanew: 1 of 4 data sets, ", "torvanew: 2 of 4 data sets, ",
                           "torvanew: 3 of 4 data sets, "}) {
    EXPECT_NE(tty.find(std::string("\r\033[K") + step), std::string::npos) << tty;
  }
  EXPECT_NE(tty.find(" left"), std::string::npos);
  // Erased at the end, and nothing of it in the results.
  EXPECT_EQ(tty.substr(tty.size() - 4), "\r\033[K");
  EXPECT_EQ(e2e::slurp(s.dir / "out.txt"), e2e::slurp(s.dir / "out2.txt"));
  EXPECT_EQ(e2e::slurp(s.dir / "err.txt"), "");
}

}  // namespace
