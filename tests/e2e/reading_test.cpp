// The command line's inputs: where the names come from, which reader takes a file, what the
// options give a format that lacks a value, and what a data set that cannot take an option gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

std::string example(const char* name) { return e2e::slurp(fs::path(TORVANEW_EXAMPLES_DIR) / name); }

// The lines of halite (examples/TORVA.TVA) as a CSV table, with an intensity column.
const std::string halite_csv =
    "h,k,l,two_theta,intensity\n1,1,1,27.3473,100\n2,0,0,31.6868,90\n2,2,0,45.4307,80\n3,1,1,53."
    "8489,70\n"
    "2,2,2,56.4533,60\n4,0,0,66.2126,50\n4,2,0,75.268,40\n4,2,2,83.9582,30\n4,4,0,101.1383,20\n"
    "4,4,2,110.0194,10\n6,2,0,119.4398,5\n6,2,2,129.8396,1\n";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The console's a line: "  a             5.64119(15) A".
std::string aof(const std::string& out, std::size_t from = 0) {
  const std::size_t p = out.find("\n  a  ", from);
  if (p == std::string::npos) return "";
  const std::size_t end = out.find('\n', p + 1);
  return out.substr(p + 1, end - p - 1);
}

TEST(Reading, StandardInputAndListsOfNames) {
  e2e::Scratch s;
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  e2e::put(s.dir / "LAB6.TVA", example("LAB6.TVA"));
  const e2e::Outcome file = e2e::runwith(s.dir, {"TORVA.TVA"}, "");
  ASSERT_EQ(file.status, 0) << file.err;

  // "-" reads standard input, with the format judged from it, as a named file.
  const e2e::Outcome piped = e2e::runwith(s.dir, {"-"}, example("TORVA.TVA"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(aof(piped.out), aof(file.out));
  EXPECT_NE(piped.out.find("  file          -\n"), std::string::npos) << piped.out;

  // A list of names, from a file or standard input, one a line (CR LF taken, blank lines skipped).
  e2e::put(s.dir / "names", "TORVA.TVA\r\n\r\nLAB6.TVA\n");
  for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--files-from", "names"}, ""}, {{"--files-from", "-"}, "TORVA.TVA\nLAB6.TVA"}}) {
    const e2e::Outcome got = e2e::runwith(s.dir, args, input);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(count(got.out, "\n  a  "), 2u) << got.out;
    EXPECT_LT(got.out.find("file          TORVA.TVA"), got.out.find("file          LAB6.TVA"));
  }
  const e2e::Outcome missing = e2e::runwith(s.dir, {"--files-from", "nowhere"}, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "torvanew: nowhere: cannot be opened: No such file or directory\n");
  // A folder given as the list is named as what it should have been.
  fs::create_directory(s.dir / "lists");
  const e2e::Outcome folder = e2e::runwith(s.dir, {"--files-from", "lists"}, "");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "torvanew: lists: is a folder, not a list of data set names\n");
  const e2e::Outcome empty = e2e::runwith(s.dir, {"--files-from", "-"}, "\n");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err.rfind("torvanew: --files-from: names no data set\n", 0), 0u) << empty.err;
}

// A name of a list goes to the file system and into every message: a control character in it
// (a CR beyond the one of CR LF, an escape sequence, a NUL that would cut the name short) is the
// list's fault at its line, before any data set is read.
TEST(Reading, ANameWithAControlCharacterIsTheListsFaultAtItsLine) {
  e2e::Scratch s;
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  struct Case {
    std::string list;
    const char* want;
  };
  const Case cases[] = {
      {"TORVA.TVA\nTORVA.TVA\r\r\n", "names:2: a control character (byte 0x0d) in a name"},
      {"\x1b[2JTORVA.TVA\n", "names:1: a control character (byte 0x1b) in a name"},
      {std::string("\nTORVA.TVA\0.csv\n", 16),
       "names:2: a control character (byte 0x00) in a name"},
      {"TORVA.TVA\n\nTOR\x7fVA.TVA", "names:3: a control character (byte 0x7f) in a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    e2e::put(s.dir / "names", c.list);
    const e2e::Outcome got = e2e::runwith(s.dir, {"--files-from", "names"}, "");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, std::string("torvanew: ") + c.want + "\n");
    EXPECT_EQ(got.out, "");
  }
  // A tab is text, and a name may hold one.
  e2e::put(s.dir / "names", "TORVA.TVA\n\tTORVA.TVA\n");
  const e2e::Outcome tab = e2e::runwith(s.dir, {"--files-from", "names"}, "");
  EXPECT_EQ(tab.status, 1);
  EXPECT_EQ(tab.err, "torvanew: \tTORVA.TVA: cannot be opened: No such file or directory\n");
}

TEST(Reading, FormatFromTheContentOrForced) {
  e2e::Scratch s;
  e2e::put(s.dir / "halite.dat", halite_csv);
  const std::vector<std::string> lacking = {"--wavelength", "1.54056",  "--system",
                                            "cubic",        "--radius", "240"};
  std::vector<std::string> args = lacking;
  args.push_back("halite.dat");
  const e2e::Outcome table = e2e::runwith(s.dir, args, "");
  EXPECT_EQ(table.status, 0) << table.err;
  // The same cell as the data set file; the column left unread named once.
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  EXPECT_EQ(aof(table.out), aof(e2e::runwith(s.dir, {"TORVA.TVA"}, "").out));
  EXPECT_EQ(count(table.out, "intensity"), 1u) << table.out;
  EXPECT_NE(table.out.find("  note: not read: intensity\n"), std::string::npos);
  EXPECT_NE(table.out.find("  note: no trial cell given: formed from the lines, "),
            std::string::npos);

  // Forced: the table read as a data set file is an error at its line, as the data set file's
  // reader sees it.
  args.insert(args.begin(), {"--format", "tva"});
  const e2e::Outcome forced = e2e::runwith(s.dir, args, "");
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(forced.err.rfind("torvanew: halite.dat:2: a comma between two digits ('1,1')", 0), 0u)
      << forced.err;
  // Standard input with --format.
  std::vector<std::string> piped = {"--format", "table"};
  piped.insert(piped.end(), lacking.begin(), lacking.end());
  piped.push_back("-");
  EXPECT_EQ(aof(e2e::runwith(s.dir, piped, halite_csv).out), aof(table.out));
}

TEST(Reading, EachCifBlockIsADataSet) {
  e2e::Scratch s;
  std::string block =
      "_diffrn_radiation_wavelength 1.54056\n_pd_instr_dist_spec/detc 240\n"
      "_space_group_crystal_system cubic\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n"
      "_refln_d_spacing\n";
  std::string lines;
  for (const char* l : {"1 1 1 3.257592", "2 0 0 2.820781", "2 2 0 1.994447", "3 1 1 1.700884",
                        "2 2 2 1.628449", "4 0 0 1.410142", "4 2 0 1.261392", "4 2 2 1.151566"}) {
    lines += std::string(l) + "\n";
  }
  e2e::put(s.dir / "two.cif", "data_first\n" + block + lines +
                                  "data_empty\n_cell_length_a 5\ndata_second\n" + block + lines);
  const e2e::Outcome got = e2e::runwith(s.dir, {"--plot", "plots", "two.cif"}, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("  file          two.cif:first\n"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("  file          two.cif:second\n"), std::string::npos);
  EXPECT_EQ(aof(got.out), aof(got.out, got.out.find("two.cif:second")));
  // A list of d refines the cell alone and says so; each block has a plot of its own.
  EXPECT_EQ(count(got.out, "  note: d-spacings: the cell alone is refined"), 2u);
  EXPECT_TRUE(fs::exists(s.dir / "plots" / "two_first.svg"));
  EXPECT_TRUE(fs::exists(s.dir / "plots" / "two_second.svg"));
}

// What the file holds and the options say must agree; what the data set cannot give is an error
// for it alone (status 1, as a reading error) while the others are refined.
TEST(Reading, OptionsTheDataSetCannotTake) {
  e2e::Scratch s;
  e2e::put(s.dir / "TORVA.TVA", example("TORVA.TVA"));
  e2e::put(s.dir / "halite.csv", halite_csv);
  std::string d = "h k l d\n";
  for (const char* l : {"1 1 1 3.257592", "2 0 0 2.820781", "2 2 0 1.994447", "3 1 1 1.700884",
                        "2 2 2 1.628449", "4 0 0 1.410142"}) {
    d += std::string(l) + "\n";
  }
  e2e::put(s.dir / "halite.d", d);
  struct Case {
    std::vector<std::string> args;
    const char* err;  // the first line
  };
  const Case cases[] = {
      {{"--wavelength", "1.5406", "TORVA.TVA"},
       "torvanew: TORVA.TVA: --wavelength 1.5406 contradicts the file's 1.54056 A"},
      {{"--system", "hexagonal", "TORVA.TVA"},
       "torvanew: TORVA.TVA: --system 4 contradicts the file's 7"},
      {{"--radius", "185", "TORVA.TVA"},
       "torvanew: TORVA.TVA: --radius 185 contradicts the file's 240 mm"},
      {{"--cell", "5.6,5.6,5.6,90,90,90", "TORVA.TVA"},
       "torvanew: TORVA.TVA: --cell 5.6,5.6,5.6,90,90,90 contradicts the file's "
       "5.64,5.64,5.64,90,90,90"},
      {{"--system", "7", "--terms", "zero", "halite.d"},
       "torvanew: halite.d: --terms: a list of d-spacings refines the cell alone (--terms none), "
       "no error term"},
      {{"--system", "7", "--known", "zero=0.01", "halite.d"},
       "torvanew: halite.d: --known: a list of d-spacings has no angles to correct"},
      {{"--wavelength", "CuKa1", "--system", "7", "--terms", "auto", "halite.csv"},
       "torvanew: halite.csv: --terms auto: the F-test may choose the displacement or the "
       "transparency, which need the "
       "goniometer radius the file lacks: give --radius"},
      {{"--wavelength", "CuKa1", "--system", "7", "--terms", "zero,displacement", "halite.csv"},
       "torvanew: halite.csv: --terms: the displacement needs the goniometer radius, which the "
       "file lacks: give --radius"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const e2e::Outcome got = e2e::runwith(s.dir, c.args, "");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.err + std::string("\n"));
    EXPECT_EQ(got.out, "");
  }
  // The others are refined.
  const e2e::Outcome both =
      e2e::runwith(s.dir, {"--system", "7", "--terms", "zero", "halite.d", "TORVA.TVA"}, "");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(count(both.err, "\n"), 1u) << both.err;
  EXPECT_NE(both.out.find("  file          TORVA.TVA\n"), std::string::npos);
  // Agreeing values are no contradiction; a table lacking the system is told to give it.
  EXPECT_EQ(
      e2e::runwith(s.dir,
                   {"--wavelength", "1.54056", "--system", "cubic", "--radius", "240", "TORVA.TVA"},
                   "")
          .status,
      0);
  const e2e::Outcome lacking = e2e::runwith(s.dir, {"--wavelength", "CuKa1", "halite.csv"}, "");
  EXPECT_EQ(lacking.status, 1);
  EXPECT_EQ(lacking.err, "torvanew: halite.csv: the file gives no crystal system: give --system\n");
  // Without a radius the average leaves out the subsets that need it, and says so.
  const e2e::Outcome average =
      e2e::runwith(s.dir, {"--wavelength", "CuKa1", "--system", "7", "halite.csv"}, "");
  EXPECT_EQ(average.status, 0) << average.err;
  EXPECT_NE(
      average.out.find(
          "  note: no goniometer radius: the subsets with displacement or transparency are left "
          "out of the average (give --radius)\n"),
      std::string::npos)
      << average.out;
  // Of the sixteen subsets only the four without displacement and transparency stay: none, zero
  // shift, flat specimen, and both of those.
  const e2e::Outcome listed = e2e::runwith(
      s.dir, {"--wavelength", "CuKa1", "--system", "7", "--json", "-", "halite.csv"}, "");
  EXPECT_EQ(count(listed.out, "\"left out: no goniometer radius\""), 12u) << listed.out;
}

}  // namespace
