// torvanew with arguments, run as a process: its report against the dialog's for the same data
// set and choices, the CIF and the JSON read back by gemmi and Python against the report, the
// usage errors and exit statuses, and the README's examples as the README shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path examples() { return TORVANEW_EXAMPLES_DIR; }

struct Shell {
  std::string out;
  int status = -1;
};

// A shell command in `dir`, with the binary's folder first on the PATH as `torvanew`.
Shell shell(const fs::path& dir, const std::string& command) {
  const fs::path bin = dir.parent_path() / (dir.filename().string() + ".bin");
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_symlink(fs::absolute(e2e::binary()), bin / "torvanew", ec);
  const std::string line = "cd '" + dir.string() + "' && PATH='" + bin.string() +
                           "':\"$PATH\" /bin/sh -c '" +
                           [&] {
                             std::string q;
                             for (char c : command)
                               q += c == '\'' ? std::string("'\\''") : std::string(1, c);
                             return q;
                           }() +
                           "' 2>&1";
  Shell s;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) s.out.append(buffer, n);
    const int st = ::pclose(p);
    s.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  fs::remove_all(bin, ec);
  return s;
}

// The reference readers: gemmi for the CIF, json and the report's fields (cli_check.py).
Shell check(const fs::path& dir, const std::string& kind, const std::string& file,
            const std::string& json) {
  return shell(dir, std::string(TORVANEW_PYTHON) + " '" +
                        (fs::path(TORVANEW_E2E_DIR) / "cli_check.py").string() + "' " + kind +
                        " '" + file + "' '" + json + "'");
}

// --- the report, both ways -------------------------------------------------------------------

// The name as the dialog forms it from a typed line: default, kept extension, or appended.
std::string formname(std::string typed, const std::string& def, const std::string& upper,
                     const std::string& lower) {
  typed = typed.substr(0, 16);
  while (!typed.empty() && typed.back() == ' ') typed.pop_back();
  if (typed.empty()) return def;
  if (typed.size() >= 4 && (typed.ends_with(upper) || typed.ends_with(lower))) return typed;
  return (typed + lower).substr(0, 16);
}

struct DialogRun {
  std::string dataset, report;
  std::vector<std::string> args;  // the same choices on the command line
};

// The cases that refine one data set without known corrections and end normally: their answers
// read as the dialog reads them (names, the known-corrections no, the mode, four yes/no).
std::vector<std::string> reportcases() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(TORVANEW_E2E_DIR) / "cases")) {
    const fs::path c = e.path();
    if (!fs::exists(c / "stdin")) continue;
    const std::string out = e2e::slurp(c / "expected" / "stdout");
    std::size_t saves = 0;
    for (std::size_t p = out.find("Save file "); p != std::string::npos;
         p = out.find("Save file ", p + 1))
      ++saves;
    if (std::stoi(e2e::slurp(c / "expected" / "status")) != 0 || saves != 1) continue;
    if (out.find("Make Correction for Obs. Two-Theta values:") != std::string::npos) continue;
    names.push_back(c.filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

DialogRun dialogchoices(const std::string& stdin_text) {
  std::vector<std::string> lines;
  for (std::string l : e2e::lines(stdin_text)) {
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    lines.push_back(l);
  }
  DialogRun r;
  r.dataset = formname(lines.at(0), "TORVA.TVA", ".TVA", ".tva");
  r.report = formname(lines.at(1), "TORVA.OUT", ".OUT", ".out");
  std::size_t i = 2;
  // Free-form reads pass over blank lines: the known-corrections answer, then the mode.
  auto nextvalue = [&] {
    while (lines.at(i).find_first_not_of(" \t") == std::string::npos) ++i;
    std::string v = lines.at(i++);
    return v.substr(v.find_first_not_of(" \t"));
  };
  nextvalue();  // "n": no known corrections in these cases
  const std::string mode = nextvalue();
  std::string terms;
  if (mode.substr(0, mode.find_first_of(" ,\t/")) == "2") {
    const char* names[4] = {"zero", "displacement", "transparency", "flat"};
    for (const char* n : names) {
      const std::string& a = lines.at(i++);
      if (!a.empty() && (a[0] == 'y' || a[0] == 'Y'))
        terms += (terms.empty() ? "" : ",") + std::string(n);
    }
    if (terms.empty()) terms = "none";
  } else {
    terms = "auto";
  }
  r.args = {"--terms", terms, "--report", r.report, r.dataset};
  return r;
}

class ReportBothWays : public ::testing::TestWithParam<std::string> {};

TEST_P(ReportBothWays, IsTheDialogsByteForByte) {
  const fs::path c = fs::path(TORVANEW_E2E_DIR) / "cases" / GetParam();
  const DialogRun run = dialogchoices(e2e::slurp(c / "stdin"));
  SCOPED_TRACE(run.args[1] + " " + run.dataset);
  e2e::Scratch dialog, line;
  e2e::copyfolder(c / "files", dialog.dir);
  e2e::copyfolder(c / "files", line.dir);
  const e2e::Outcome d = e2e::runin(dialog.dir, e2e::slurp(c / "stdin"));
  ASSERT_EQ(d.status, 0);
  const e2e::Outcome got = e2e::runwith(line.dir, run.args, "");
  const std::string want = e2e::slurp(c / "expected" / "files" / run.report);
  EXPECT_EQ(e2e::slurp(dialog.dir / run.report), want);
  // The dialog takes commas between values; the command line never a comma between two digits,
  // which it cannot tell from a decimal comma.
  const std::vector<std::string> data = e2e::lines(e2e::slurp(c / "files" / run.dataset));
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!std::regex_search(data[i], std::regex("[0-9],[0-9]"))) continue;
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err.rfind("torvanew: " + run.dataset + ":" + std::to_string(i + 1) +
                                ": a comma between two digits",
                            0),
              0u)
        << got.err;
    EXPECT_FALSE(fs::exists(line.dir / run.report) && e2e::slurp(line.dir / run.report) == want);
    return;
  }
  const std::string limit = "  Data set refused: more than 300 reflections\r\n";
  if (want.size() > limit.size() &&
      want.compare(want.size() - limit.size(), limit.size(), limit) == 0) {
    // The 300 are the dialog's rule: the command line refines every line, after the same head.
    EXPECT_EQ(got.status, 0) << got.err;
    const std::string report = e2e::slurp(line.dir / run.report);
    EXPECT_EQ(report.substr(0, want.size() - limit.size()),
              want.substr(0, want.size() - limit.size()));
    EXPECT_NE(report.find(" n = 301\r\n"), std::string::npos) << report;
    return;
  }
  const bool refused = d.out.find(" Data set refused: ") != std::string::npos ||
                       d.out.find(" Refinement failed: ") != std::string::npos;
  EXPECT_EQ(got.status, refused ? 1 : 0) << got.err;
  EXPECT_EQ(e2e::slurp(line.dir / run.report), want);
}

std::string casename(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportBothWays, ::testing::ValuesIn(reportcases()), casename);

// The dialog's yes branch and --known write the same report: the corrections block, the
// corrected copy and the cell refined alone.
TEST(CommandLine, KnownCorrectionsAsTheDialogsYes) {
  e2e::Scratch dialog, line;
  for (const fs::path& dir : {dialog.dir, line.dir})
    fs::copy_file(examples() / "TORVA.TVA", dir / "TORVA.TVA");
  ASSERT_EQ(e2e::runin(dialog.dir, "\n\ny\n0.01 0.015 5\n0.5 1\nn\n").status, 0);
  const e2e::Outcome got =
      e2e::runwith(line.dir,
                   {"--known", "zero=0.01,displacement=0.015,mu=5,thickness=0.5,slit=1", "--report",
                    "TORVA.OUT", "TORVA.TVA"},
                   "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(e2e::slurp(line.dir / "TORVA.OUT"), e2e::slurp(dialog.dir / "TORVA.OUT"));
}

// Several data sets: one report after the other in the one file, as the dialog writes them for
// one report name (the cell alone, so no selection of the dialog's run carries over).
TEST(CommandLine, SeveralReportsInOneFile) {
  e2e::Scratch dialog, line;
  for (const fs::path& dir : {dialog.dir, line.dir}) {
    for (const char* f : {"TORVA.TVA", "CORUNDUM.TVA", "STISHOV.TVA"})
      fs::copy_file(examples() / f, dir / f);
  }
  const std::string none = "n\n2\nn\nn\nn\nn\n";
  ASSERT_EQ(e2e::runin(dialog.dir, "TORVA.TVA\nall\n" + none + "y\nCORUNDUM.TVA\nall\n" + none +
                                       "y\nSTISHOV.TVA\nall\n" + none + "n\n")
                .status,
            0);
  const e2e::Outcome got = e2e::runwith(
      line.dir,
      {"--terms", "none", "--report", "all.out", "TORVA.TVA", "CORUNDUM.TVA", "STISHOV.TVA"}, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(e2e::slurp(line.dir / "all.out"), e2e::slurp(dialog.dir / "all.out"));
}

// --- CIF and JSON read back ----------------------------------------------------------------

// Every example data set, a data set of each crystal system, an exact fit, and one with an
// awkward title; in automatic mode, with the cell alone and with two terms.
TEST(CommandLine, CifAndJsonReadBackAndAgreeWithTheReport) {
  e2e::Scratch s;
  std::vector<std::string> files;
  auto take = [&](const fs::path& from, const std::string& as) {
    fs::copy_file(from, s.dir / as);
    files.push_back(as);
  };
  for (const char* f : {"TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA", "STISHOV.TVA"})
    take(examples() / f, f);
  for (const auto& e : fs::directory_iterator(examples() / "series")) {
    if (e.path().extension() == ".TVA") take(e.path(), e.path().filename().string());
  }
  for (const char* c : {"auto-triclinic", "auto-monoclinic", "auto-orthorhombic", "auto-hexagonal",
                        "auto-rhombohedral", "auto-tetragonal", "exact-fit"}) {
    take(fs::path(TORVANEW_E2E_DIR) / "cases" / c / "files" / "TORVA.TVA", std::string(c) + ".tva");
  }
  std::string halite = e2e::slurp(examples() / "TORVA.TVA");
  // Quotes, a semicolon, a CIF comment sign, a Latin-1 byte and UTF-8.
  halite = "NaCl 'halite'; \"quoted\", it's; ;x' y\" _z #w caf\xe9 \xc3\x85" +
           halite.substr(halite.find('\n'));
  e2e::put(s.dir / "awkward.tva", halite);
  files.push_back("awkward.tva");

  for (const char* terms : {"auto", "none", "zero,displacement"}) {
    SCOPED_TRACE(terms);
    std::vector<std::string> args = {"--terms", terms,      "--cif",    "out.cif",
                                     "--json",  "out.json", "--report", "out.OUT"};
    args.insert(args.end(), files.begin(), files.end());
    const e2e::Outcome got = e2e::runwith(s.dir, args, "");
    // Three exact lines leave no degree of freedom for two terms: refused, the others written.
    const bool refusal = std::string(terms) == "zero,displacement";
    EXPECT_EQ(got.status, refusal ? 1 : 0) << got.err;
    EXPECT_EQ(got.err,
              refusal
                  ? "torvanew: exact-fit.tva: data set refused: 3 reflections for 3 parameters\n"
                  : "");
    const Shell cif = check(s.dir, "cif", "out.cif", "out.json");
    EXPECT_EQ(cif.status, 0) << cif.out;
    EXPECT_EQ(std::count(cif.out.begin(), cif.out.end(), '\n'),
              static_cast<long>(files.size()) - refusal)
        << cif.out;
    const Shell report = check(s.dir, "report", "out.OUT", "out.json");
    EXPECT_EQ(report.status, 0) << report.out;
  }
}

// Every file of every worked case (data sets good and bad, reports, odd names) in one run, in
// two modes: whatever cannot be read or refined is named on standard error, and all the rest
// reads back from the CIF and agrees with the report.
TEST(CommandLine, EveryWorkedCaseFileReadsBack) {
  e2e::Scratch s;
  std::vector<std::string> files;
  for (const auto& c : fs::directory_iterator(fs::path(TORVANEW_E2E_DIR) / "cases")) {
    if (!fs::is_directory(c.path() / "files")) continue;
    for (const auto& f : fs::directory_iterator(c.path() / "files")) {
      if (!f.is_regular_file() || f.path().filename() == ".keep") continue;
      const std::string name = c.path().filename().string() + "-" + f.path().filename().string();
      fs::copy_file(f.path(), s.dir / name);
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  for (const char* terms : {"auto", "zero,displacement,transparency,flat"}) {
    SCOPED_TRACE(terms);
    std::vector<std::string> args = {"--terms", terms,      "--cif",    "all.cif",
                                     "--json",  "all.json", "--report", "all.OUT"};
    args.insert(args.end(), files.begin(), files.end());
    const e2e::Outcome got = e2e::runwith(s.dir, args, "", 60);
    EXPECT_EQ(got.status, 1);
    for (const std::string& line : e2e::lines(got.err)) {
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
        return line.rfind("torvanew: " + f + ":", 0) == 0;
      })) << line;
    }
    // No value that is no number reaches the block as one.
    std::string word;
    for (char c : got.out + " ") {
      if (c == ' ' || c == '(' || c == ')' || c == '\n' || c == ',') {
        EXPECT_TRUE(word != "nan" && word != "-nan" && word != "inf" && word != "-inf") << word;
        word.clear();
      } else {
        word += c;
      }
    }
    const Shell cif = check(s.dir, "cif", "all.cif", "all.json");
    EXPECT_EQ(cif.status, 0) << cif.out;
    const Shell report = check(s.dir, "report", "all.OUT", "all.json");
    EXPECT_EQ(report.status, 0) << report.out;
  }
}

// --- usage errors and exit statuses --------------------------------------------------------

TEST(CommandLine, UsageErrorsWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "TORVA.TVA"},
      {"--terms", "zero,shift", "--cif", "x.cif", "TORVA.TVA"},
      {"--json", "x.json", "--terms"},
      {"--known", "zero=0.1", "--terms", "zero", "--report", "x.out", "TORVA.TVA"},
      {"--cif", "-", "--json", "-", "TORVA.TVA"},
      {"--json", "x.json"},
      {"--cif", "TORVA.TVA", "TORVA.TVA"},  // would overwrite the data set
      {"--cif", "x", "--json", "x", "TORVA.TVA"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    e2e::Scratch s;
    fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
    const e2e::Outcome got = e2e::runwith(s.dir, args, "");
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    const std::vector<std::string> err = e2e::lines(got.err);
    ASSERT_EQ(err.size(), 2u) << got.err;
    EXPECT_EQ(err[0].rfind("torvanew: ", 0), 0u) << err[0];
    EXPECT_EQ(err[1], "Try 'torvanew --help' for more information.\n");
    EXPECT_EQ(e2e::tree(s.dir).size(), 1u);  // the data set alone, untouched
    EXPECT_EQ(e2e::slurp(s.dir / "TORVA.TVA"), e2e::slurp(examples() / "TORVA.TVA"));
  }
}

TEST(CommandLine, AFailedDataSetLeavesTheOthersRefined) {
  e2e::Scratch s;
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
  fs::copy_file(examples() / "LAB6.TVA", s.dir / "LAB6.TVA");
  e2e::put(s.dir / "split.tva",
           "Title\n1.54056 240\n7\n3*5.64 3*90\n1 1 1 27.3 0\n2 0 0\n31.7 0\n");
  e2e::put(s.dir / "code.tva", "Title\n1.54056 240\n8\n3*5.64 3*90\n1 1 1 27.3 0\n2 0 0 31.7 0\n");
  fs::copy_file(fs::path(TORVANEW_E2E_DIR) / "cases" / "refine-failed" / "files" / "TORVA.TVA",
                s.dir / "nocell.tva");
  const e2e::Outcome got =
      e2e::runwith(s.dir,
                   {"--json", "out.json", "--cif", "out.cif", "TORVA.TVA", "missing.tva",
                    "split.tva", "code.tva", "nocell.tva", "LAB6.TVA"},
                   "");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err,
            "torvanew: missing.tva: cannot be opened: No such file or directory\n"
            "torvanew: split.tva:6: a reflection needs h, k, l and two-theta on one line; this "
            "line holds 3 values\n"
            "torvanew: code.tva: data set refused: crystal system code 8 is not 1 to 7\n"
            "torvanew: nocell.tva: refinement failed: the refined coefficients describe no cell\n");
  EXPECT_NE(got.out.find("  file          TORVA.TVA\n"), std::string::npos);
  EXPECT_NE(got.out.find("  file          LAB6.TVA\n"), std::string::npos);
  const Shell json =
      shell(s.dir, std::string(TORVANEW_PYTHON) +
                       " -c 'import json; [print(d[\"file\"], d.get(\"error\", d.get(\"lines\"))) "
                       "for d in json.load(open(\"out.json\"))[\"data_sets\"]]'");
  EXPECT_EQ(json.out,
            "TORVA.TVA 12\n"
            "missing.tva cannot be opened: No such file or directory\n"
            "split.tva line 6: a reflection needs h, k, l and two-theta on one line; this line "
            "holds 3 values\n"
            "code.tva data set refused: crystal system code 8 is not 1 to 7\n"
            "nocell.tva refinement failed: the refined coefficients describe no cell\n"
            "LAB6.TVA 24\n");
  const Shell cif = check(s.dir, "cif", "out.cif", "out.json");
  EXPECT_EQ(cif.status, 0) << cif.out;
  EXPECT_EQ(cif.out, "cif ok: TORVA.TVA\ncif ok: LAB6.TVA\n");
}

// The command line takes any number of lines (the dialog keeps its 300): 10,000 lines of an
// orthorhombic cell, their two-theta worked out here by Bragg's law to seven decimals, refine back
// to the cell they came from.
TEST(CommandLine, TenThousandLinesRefineToTheirCell) {
  e2e::Scratch s;
  const double a = 20.1, b = 22.3, c = 24.7, lambda = 1.5406;
  const double pi = std::acos(-1.0);
  std::string text = "orthorhombic, 10000 computed lines\n1.5406 240\n3\n20.1 22.3 24.7 90 90 90\n";
  int lines = 0;
  for (int h = 0; h < 60 && lines < 10000; ++h)
    for (int k = 0; k < 60 && lines < 10000; ++k)
      for (int l = 0; l < 60 && lines < 10000; ++l) {
        const double q = h * h / (a * a) + k * k / (b * b) + l * l / (c * c);  // 1/d^2
        const double sine = lambda * std::sqrt(q) / 2;
        if (q == 0 || sine > std::sin(80 * pi / 180)) continue;
        char line[80];
        std::snprintf(line, sizeof line, "%d %d %d %.7f 0\n", h, k, l,
                      2 * std::asin(sine) * 180 / pi);
        text += line;
        ++lines;
      }
  ASSERT_EQ(lines, 10000);
  e2e::put(s.dir / "big.tva", text);
  const e2e::Outcome got =
      e2e::runwith(s.dir, {"--terms", "none", "--json", "out.json", "big.tva"}, "", 60);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("  lines         10000, 9997 degrees of freedom\n"), std::string::npos)
      << got.out;
  const Shell json = shell(
      s.dir,
      std::string(TORVANEW_PYTHON) +
          " -c 'import json; d = json.load(open(\"out.json\"))[\"data_sets\"][0]; c = d[\"cell\"]; "
          "print(d[\"lines\"], len(d[\"reflections\"]), "
          "*(abs(c[k][\"value\"] - v) < 1e-5 for k, v in ((\"a\", 20.1), (\"b\", 22.3), (\"c\", "
          "24.7))))'");
  EXPECT_EQ(json.out, "10000 10000 True True True\n");
}

// The worked cases whose data set ends the dialog with a numbered error: here a line-numbered
// complaint, or a value, and the run goes on. An END line after the list is allowed; numbers that
// overflow under the dialog's traps either fail as no finite number or never matter (a trial
// cell of 1e120 A, whose volume overflows, still gives the refined cell).
TEST(CommandLine, TheDialogsErrorCasesAsComplaints) {
  struct Case {
    const char* name;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"err-data", 1, "torvanew: TORVA.TVA:2: 'abc' is not a number (goniometer radius)\n"},
      {"err-data-quoted", 1, "torvanew: TORVA.TVA:4: a quoted value where a number belongs (a)\n"},
      {"err-data-short", 1,
       "torvanew: TORVA.TVA:1: the file ends before the wavelength and the radius is complete\n"},
      {"copy-wide-radius", 1,
       "torvanew: TORVA.TVA:2: '1.54059291000.000' is not a number (wavelength)\n"},
      {"report-kept", 1, "torvanew: TORVA.TVA:2: 'x185' is not a number (goniometer radius)\n"},
      {"err-trailing-word", 0, ""},
      {"trap-refine", 1,
       "torvanew: TORVA.TVA: refinement failed: a value that is no finite number\n"},
      {"trap-metric", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Scratch s;
    e2e::copyfolder(fs::path(TORVANEW_E2E_DIR) / "cases" / c.name / "files", s.dir);
    const auto before = e2e::tree(s.dir);
    const e2e::Outcome got = e2e::runwith(s.dir, {"--report", "TORVA.OUT", "TORVA.TVA"}, "");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out.empty(), c.status != 0);
    // Nothing is written for a data set that could not be read: an existing report stays.
    if (before.count("TORVA.OUT") != 0) {
      EXPECT_EQ(e2e::slurp(s.dir / "TORVA.OUT"), before.at("TORVA.OUT"));
    }
  }
}

TEST(CommandLine, HelpAndVersion) {
  e2e::Scratch s;
  const e2e::Outcome help = e2e::runwith(s.dir, {"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: torvanew [OPTIONS] DATASET...\n", 0), 0u);
  EXPECT_NE(help.out.find("Examples:\n"), std::string::npos);
  const e2e::Outcome version = e2e::runwith(s.dir, {"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "torvanew " TORVANEW_VERSION "\n");
  EXPECT_TRUE(e2e::tree(s.dir).empty());
}

// --- the README --------------------------------------------------------------------------

struct Example {
  std::string command, output;
};

// The commands of the README's command-line section: indented lines "$ command" (a trailing
// backslash continues it), each followed by the output it shows.
std::vector<Example> readmeexamples() {
  const std::string readme = e2e::slurp(examples() / ".." / "README.md");
  const std::size_t from = readme.find("\n## Command line\n");
  const std::size_t to = readme.find("\n## ", from + 1);
  std::vector<Example> found;
  bool continued = false;
  bool in_block = false;
  for (const std::string& raw : e2e::lines(readme.substr(from, to - from))) {
    std::string l = raw;
    const bool indented = l.rfind("    ", 0) == 0;
    if (!indented && l != "\n") in_block = false;
    if (!indented) continue;
    l = l.substr(4);
    if (continued) {
      found.back().command += l;
      continued = l.size() >= 2 && l[l.size() - 2] == '\\';
    } else if (l.rfind("$ ", 0) == 0) {
      found.push_back({l.substr(2), ""});
      in_block = true;
      continued = l.size() >= 2 && l[l.size() - 2] == '\\';
    } else if (in_block && !found.empty()) {
      found.back().output += l;
    }
  }
  return found;
}

TEST(CommandLine, ReadmeExamplesRunAsShown) {
  const std::vector<Example> examples_shown = readmeexamples();
  ASSERT_GE(examples_shown.size(), 3u);
  e2e::Scratch s;
  e2e::copyfolder(examples(), s.dir);
  for (const Example& e : examples_shown) {
    SCOPED_TRACE(e.command);
    const Shell got = shell(s.dir, e.command);
    // The blank line that ends a block in the README is not the program's.
    std::string want = e.output;
    while (want.size() >= 2 && want.substr(want.size() - 2) == "\n\n") want.pop_back();
    std::string out = got.out;
    while (out.size() >= 2 && out.substr(out.size() - 2) == "\n\n") out.pop_back();
    EXPECT_EQ(out, want);
  }
}

// Known corrections in the files: the CIF names each as known with its value as typed, the JSON
// marks the terms known and keeps the thickness with the transparency; read back by gemmi and json.
TEST(CommandLine, KnownCorrectionsInTheCifAndTheJson) {
  e2e::Scratch s;
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "TORVA.TVA");
  const e2e::Outcome got =
      e2e::runwith(s.dir,
                   {"--known", "zero=0.01,displacement=0.02,mu=10,thickness=0.5,slit=1", "--cif",
                    "out.cif", "--json", "out.json", "TORVA.TVA"},
                   "");
  ASSERT_EQ(got.status, 0) << got.err;
  const Shell r = shell(s.dir, std::string(TORVANEW_PYTHON) +
                                   " -c '"
                                   "import gemmi, json\n"
                                   "t = "
                                   "gemmi.cif.as_string(gemmi.cif.read(\"out.cif\").sole_block()."
                                   "find_value(\"_pd_proc_info_data_reduction\"))\n"
                                   "print(\"applied before\" in t, t.count(\": known, \"))\n"
                                   "d = json.load(open(\"out.json\"))[\"data_sets\"][0]\n"
                                   "x = d[\"terms\"][\"transparency\"]\n"
                                   "print(d[\"mode\"], x[\"known\"], x[\"value\"], "
                                   "x[\"thickness\"], d[\"terms\"][\"zero_shift\"][\"value\"])'");
  EXPECT_EQ(r.status, 0) << r.out;
  // four terms known (zero shift, displacement, transparency, flat specimen); mu 10 /mm, 0.5 mm
  EXPECT_EQ(r.out, "True 4\nknown True 10 0.5 0.01\n");
}

// A refined flat-specimen coefficient of 0 or more has no divergence to show: the plot's heading
// gives the bare coefficient (LaB6's computed lines carry no divergence error).
TEST(CommandLine, PlotHeadingOfAFlatSpecimenCoefficient) {
  e2e::Scratch s;
  fs::copy_file(examples() / "LAB6.TVA", s.dir / "LAB6.TVA");
  const e2e::Outcome got = e2e::runwith(s.dir, {"--terms", "flat", "--plot", "p", "LAB6.TVA"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  const Shell r =
      shell(s.dir, std::string(TORVANEW_PYTHON) +
                       " -c '"
                       "import xml.etree.ElementTree as ET\n"
                       "t = \"\".join(ET.parse(\"p/LAB6.svg\").getroot().itertext())\n"
                       "print(\"flat-specimen coefficient\" in t, \"divergence\" in t)'");
  EXPECT_EQ(r.out, "True False\n");
}

}  // namespace
