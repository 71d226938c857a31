// What the command line tells about a refinement it cannot vouch for: the warnings of each example
// data set in automatic mode and with the cell alone, the refit without an outlier against the
// data set refined without that line, and the residual plots read back and rendered.
//
// The expected warnings come from a separate calculation: numpy on the unscaled equations (rows
// over sin 2theta, equal weights), with the terms the program selects; hat matrix, studentized
// deleted residuals, correlations and the limits as the warnings state them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path examples() { return TORVANEW_EXAMPLES_DIR; }

// The program with arguments in dir; standard output and the exit status.
e2e::Outcome runargs(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / ".stdout";
  const fs::path err = dir / ".stderr";
  const std::string bin = e2e::binary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (!std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr))
      ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  e2e::Outcome o;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  o.out = e2e::slurp(out);
  o.err = e2e::slurp(err);
  fs::remove(out);
  fs::remove(err);
  return o;
}

// A Python one-liner over a file; its standard output.
std::string python(const std::string& code, const fs::path& file) {
  const fs::path script = file.parent_path() / ".check.py";
  e2e::put(script, code);
  const std::string command =
      std::string(TORVANEW_PYTHON) + " " + script.string() + " " + file.string() + " 2>&1";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    ::pclose(p);
  }
  return text;
}

// "kind kind ...", with the indices after outlier and leverage.
const char* kinds_py = R"(import json, sys
d = json.load(open(sys.argv[1]))["data_sets"][0]
out = []
for w in d['warnings']:
    out.append(w['kind'])
for r in d['reflections']:
    hkl = '%d %d %d' % (r['h'], r['k'], r['l'])
    if r['outlier']: out.append('outlier:' + hkl)
    if r['high_leverage']: out.append('leverage:' + hkl)
print(' '.join(out))
)";

void copyexamples(const fs::path& to) {
  for (const char* f : {"TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA", "STISHOV.TVA"})
    fs::copy_file(examples() / f, to / f);
}

TEST(Diagnostics, WarningsOfTheExampleDataSets) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* want;
  };
  const Case cases[] = {
      // Halite: displacement alone, rho with the cell -0.699: no correlation. 4 0 0 at t = 3.497
      // is within the Bonferroni bound for 12 lines on 9 degrees of freedom, 3.81 (scipy
      // stats.t.isf(0.05/24, 9)); no leverage comes near 1 (6 2 2 at 0.452) and no line moves a
      // by 1.5 esd when left out (4 0 0 by 0.1).
      {"TORVA.TVA", {"--terms", "auto"}, ""},
      {"TORVA.TVA", {"--terms", "none"}, ""},
      // Zero shift and displacement together: -0.9994, and with the cell -0.9968 and 0.9943;
      // 4 0 0 at t = 3.36 within 3.96 (8 degrees of freedom); 6 2 2 at h = 0.885 fixes the two
      // terms, and a moves by more than 1.5 esd without it.
      {"TORVA.TVA",
       {"--terms", "zero,displacement"},
       "correlation correlation correlation leverage leverage:6 2 2"},
      // LaB6: zero shift and displacement from the rounding of the list, correlated at -0.996 and
      // each with the cell at -0.983 and 0.969.
      {"LAB6.TVA", {"--terms", "auto"}, "correlation correlation correlation"},
      {"LAB6.TVA", {"--terms", "none"}, ""},
      {"CORUNDUM.TVA", {"--terms", "auto"}, ""},
      {"CORUNDUM.TVA", {"--terms", "none"}, ""},
      // Stishovite: three terms on six lines. The cell with transparency at -0.9996 (twice), zero
      // shift with displacement at -1.0000; one degree of freedom, so no t at all; mu < 0,
      // zero shift -34 deg, displacement 72 mm; 2 1 1 and 2 2 0 at leverages 1.000 and 0.999; and
      // the corrected lines 8.64 deg rms off the cell, against 0.0063 deg with the cell alone.
      {"STISHOV.TVA",
       {"--terms", "auto"},
       "correlation correlation correlation few_degrees_of_freedom negative_absorption "
       "large_zero_shift large_displacement leverage leverage misfit leverage:2 1 1 leverage:2 2 "
       "0"},
      // 1 1 0 at t = 3.62, within 6.23 for 6 lines on 3 degrees of freedom.
      {"STISHOV.TVA", {"--terms", "none"}, "few_degrees_of_freedom"},
      // A known zero shift beyond 1 deg is the user's, and still beyond what a diffractometer
      // shows.
      {"TORVA.TVA", {"--known", "zero=1.5"}, "large_zero_shift"},
  };
  e2e::Scratch s;
  copyexamples(s.dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.args.empty() ? "" : c.args[0] + " " + c.args[1]));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "out.json", c.file});
    const e2e::Outcome got = runargs(s.dir, args);
    // Warnings never change the exit status.
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(python(kinds_py, s.dir / "out.json"), std::string(c.want) + "\n");
  }
}

TEST(Diagnostics, WorkedCasesOfTheOtherKinds) {
  // Refined values of these data sets: mu = -57.8 /mm (monoclinic), -215 /mm (tetragonal); two
  // cubic lines (stability test fails, one degree of freedom); lines of a narrow range (stability
  // test fails); a flat-specimen coefficient of 0 or more.
  struct Case {
    const char* folder;
    std::vector<std::string> terms;
    std::vector<std::string> want;  // among the kinds
  };
  const Case cases[] = {
      {"auto-monoclinic", {"--terms", "auto"}, {"negative_absorption"}},
      {"auto-tetragonal", {"--terms", "auto"}, {"negative_absorption"}},
      {"auto-few", {"--terms", "auto"}, {"few_degrees_of_freedom", "unstable"}},
      {"auto-narrow", {"--terms", "auto"}, {"unstable"}},
      {"user-0011", {"--terms", "flat"}, {"no_divergence"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    e2e::Scratch s;
    fs::copy_file(e2e::datadir() / "cases" / c.folder / "files" / "TORVA.TVA", s.dir / "TORVA.TVA");
    std::vector<std::string> args = c.terms;
    args.insert(args.end(), {"--json", "out.json", "TORVA.TVA"});
    ASSERT_EQ(runargs(s.dir, args).status, 0);
    std::string got = " " + python(kinds_py, s.dir / "out.json");
    got.back() = ' ';
    for (const std::string& k : c.want)
      EXPECT_NE(got.find(" " + k + " "), std::string::npos) << got;
  }
}

TEST(Diagnostics, KnownLargeZeroShiftHasItsOwnWarningLine) {
  // The console block says it after the result, in one line.
  e2e::Scratch s;
  copyexamples(s.dir);
  const e2e::Outcome got = runargs(s.dir, {"--known", "zero=1.5", "TORVA.TVA"});
  EXPECT_NE(got.out.find("\n  warning: known zero shift 1.5 deg two-theta, beyond 1 deg"),
            std::string::npos)
      << got.out;
}

TEST(Diagnostics, RefitWithoutTheOutlierIsTheDataSetRefinedWithoutIt) {
  // Halite in automatic mode keeps the displacement; 4 0 0 moved by 0.01 deg is an outlier. The
  // same refinement of the file without that line, with the displacement named, must give the
  // deletion's cell.
  e2e::Scratch s;
  copyexamples(s.dir);
  std::string moved, without;
  for (const std::string& line : e2e::lines(e2e::slurp(s.dir / "TORVA.TVA"))) {
    if (line.rfind("  4   0   0", 0) != 0) {
      without += line;
      moved += line;
    } else {
      moved += "  4   0   0   66.22260 0.00060\n";
    }
  }
  e2e::put(s.dir / "TORVA.TVA", moved);
  ASSERT_EQ(e2e::lines(without).size() + 1, e2e::lines(e2e::slurp(s.dir / "TORVA.TVA")).size());
  e2e::put(s.dir / "WITHOUT.TVA", without);
  ASSERT_EQ(runargs(s.dir, {"--terms", "auto", "--json", "full.json", "TORVA.TVA"}).status, 0);
  ASSERT_EQ(
      runargs(s.dir, {"--terms", "displacement", "--json", "without.json", "WITHOUT.TVA"}).status,
      0);
  const std::string check = R"(import json, sys, os
full = json.load(open(sys.argv[1]))["data_sets"][0]
alone = json.load(open(os.path.join(os.path.dirname(sys.argv[1]), 'without.json')))["data_sets"][0]
line = [r for r in full['reflections'] if (r['h'], r['k'], r['l']) == (4, 0, 0)][0]
d = line['deletion']
a, esd = full['cell']['a']['value'], full['cell']['a']['esd']
print(d['refined'], alone['parameters'],
      abs(d['cell']['a']['value'] - alone['cell']['a']['value']) < 1e-12,
      abs(d['cell']['a']['esd'] - alone['cell']['a']['esd']) < 1e-12,
      abs(d['shift_in_esd']['a'] - (alone['cell']['a']['value'] - a) / esd) < 1e-9,
      d['shift_in_esd']['alpha'],
      [r['deletion'] for r in full['reflections'] if not r['outlier']] == [None] * 11)
)";
  EXPECT_EQ(python(check, s.dir / "full.json"),
            "True ['dA', 'displacement'] True True True None True\n");
}

TEST(Diagnostics, LeverageAndUndefinedTInTheJson) {
  // Stishovite in automatic mode: five parameters, one degree of freedom. The leverages sum to
  // the parameters (to 1e-8 here: the cell and transparency columns are nearly one), and no t is
  // defined, so none is a number and no line is an outlier.
  e2e::Scratch s;
  copyexamples(s.dir);
  ASSERT_EQ(
      runargs(s.dir, {"--terms", "auto", "--json", "out.json", "STISHOV.TVA", "TORVA.TVA"}).status,
      0);
  const std::string check = R"(import json, sys
for d in json.load(open(sys.argv[1]))["data_sets"]:
    r = d['reflections']
    print(len(d['parameters']), round(sum(x['leverage'] for x in r), 6),
          sum(x['rstudent'] is None for x in r), sum(x['outlier'] for x in r))
)";
  EXPECT_EQ(python(check, s.dir / "out.json"), "5 5.0 6 0\n2 2.0 0 0\n");
}

TEST(Diagnostics, PlotsParseRenderAndMarkTheirLines) {
  e2e::Scratch s;
  copyexamples(s.dir);
  // The halite under a title with XML's special characters, a Latin-1 byte and a control character.
  std::string awkward = e2e::slurp(s.dir / "TORVA.TVA");
  awkward.replace(0, awkward.find('\n'), "Halite & <co> \"q\" \xe9t\xe9\x01 ]]>");
  e2e::put(s.dir / "AWKWARD.TVA", awkward);
  // A title far longer than the plot is wide (the file's title field holds 80 characters).
  std::string longer = e2e::slurp(s.dir / "CORUNDUM.TVA");
  longer.replace(0, longer.find('\n'),
                 "Corundum (alpha-Al2O3), SRM 676a, computed lines, hexagonal axes, Cu Ka1 WWWW");
  e2e::put(s.dir / "LONGTITLE.TVA", longer);
  const e2e::Outcome got =
      runargs(s.dir, {"--terms", "auto", "--plot", "plots", "TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA",
                      "STISHOV.TVA", "AWKWARD.TVA", "LONGTITLE.TVA"});
  ASSERT_EQ(got.status, 0) << got.err;
  // The default, averaged mode: its heading says so and whose lines are shown.
  const e2e::Outcome averaged = runargs(s.dir, {"--plot", "averaged", "TORVA.TVA"});
  ASSERT_EQ(averaged.status, 0) << averaged.err;
  struct Case {
    const char* svg;
    int lines;
    std::vector<std::string> marks;  // --outlier/--leverage "h k l" as plot_check.py takes them
  };
  const Case cases[] = {
      {"TORVA.svg", 12, {}},
      {"LAB6.svg", 24, {}},
      {"CORUNDUM.svg", 31, {}},
      {"STISHOV.svg", 6, {"--leverage", "2 1 1", "--leverage", "2 2 0"}},
      {"AWKWARD.svg", 12, {}},
      {"LONGTITLE.svg", 31, {}},
      {"../averaged/TORVA.svg",
       12,
       {"--heading", "averaged cell: a = 5.64130(10)", "--heading",
        "lines and terms of the subset of highest weight: flat specimen (weight 0.692)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    std::string command = std::string(TORVANEW_PYTHON) + " " +
                          (e2e::datadir() / "plot_check.py").string() + " " +
                          (s.dir / "plots" / c.svg).string() + " " + std::to_string(c.lines);
    for (const std::string& m : c.marks)
      command += m.rfind("--", 0) == 0 ? " " + m : " '" + m + "'";
    std::string text;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
      ::pclose(p);
    }
    EXPECT_EQ(text, "ok\n");
  }
}

// A command line in dir by /bin/sh, with the built program first on the PATH; standard output.
std::string shell(const fs::path& dir, const std::string& command) {
  const fs::path bin = dir / ".bin";
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_symlink(fs::absolute(e2e::binary()), bin / "torvanew", ec);
  const std::string line = "cd '" + dir.string() + "' && PATH='" + bin.string() +
                           "':\"$PATH\" /bin/sh -c '" + command + "'";
  std::string text;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    ::pclose(p);
  }
  return text;
}

TEST(Diagnostics, ReadmeTableAndPlotComeFromTheCommandsBesideThem) {
  const std::string readme = e2e::slurp(examples() / ".." / "README.md");
  const std::size_t from = readme.find("\n### What a result can carry");
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = readme.find("\n## ", from);
  // The first indented block after "give these warnings" is the commands, the table follows.
  std::string commands, table;
  bool seen = false, in_commands = false;
  for (const std::string& l : e2e::lines(readme.substr(from, to - from))) {
    if (!seen) {
      seen = l.find("give these warnings") != std::string::npos;
      continue;
    }
    if (l.rfind("    ", 0) == 0 && table.empty()) {
      commands += (commands.empty() ? "" : " && ") + l.substr(4, l.size() - 5);
      in_commands = true;
    } else if (in_commands && l.rfind("|", 0) == 0) {
      table += l;
    } else if (!table.empty()) {
      break;
    }
  }
  ASSERT_NE(commands.find("warnings_table.py"), std::string::npos) << commands;
  ASSERT_FALSE(table.empty());
  e2e::Scratch s;
  copyexamples(s.dir);
  fs::copy_file(examples() / "warnings_table.py", s.dir / "warnings_table.py");
  EXPECT_EQ(shell(s.dir, commands), table);

  ASSERT_NE(
      readme.find(
          "`plots/TORVA.svg` after `torvanew --terms auto --plot plots TORVA.TVA` in `examples/`",
          from),
      std::string::npos);
  ASSERT_NE(
      readme.find("![Residual plot of the halite example in automatic mode](docs/TORVA.svg)", from),
      std::string::npos);
  shell(s.dir, "torvanew --terms auto --plot plots TORVA.TVA > /dev/null");
  EXPECT_EQ(e2e::slurp(s.dir / "plots" / "TORVA.svg"),
            e2e::slurp(examples() / ".." / "docs" / "TORVA.svg"));
}

TEST(Diagnostics, PlotOptionErrors) {
  e2e::Scratch s;
  copyexamples(s.dir);
  fs::create_directory(s.dir / "other");
  fs::copy_file(examples() / "TORVA.TVA", s.dir / "other" / "TORVA.TVA");
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  const Case cases[] = {
      {{"--plot", "-", "TORVA.TVA"},
       "torvanew: --plot: needs a folder (the plots are files, one per data set)\n"},
      {{"--plot", "p", "TORVA.TVA", "other/TORVA.TVA"},
       "torvanew: --plot: two data sets would both be plotted as TORVA.svg\n"},
      // Of two clashes, the one the arguments meet first, though A sorts before Z.
      {{"--plot", "p", "x/Z.tva", "y/Z.tva", "A.tva", "b/A.tva"},
       "torvanew: --plot: two data sets would both be plotted as Z.svg\n"},
      {{"TORVA.TVA", "--plot"}, "torvanew: --plot: needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const e2e::Outcome got = runargs(s.dir, c.args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(e2e::lines(got.err)[0], c.first_line);
    EXPECT_EQ(got.out, "");
    EXPECT_FALSE(fs::exists(s.dir / "p"));
  }
}

TEST(Diagnostics, PlotThatCannotBeWrittenFailsTheRunAfterTheResults) {
  e2e::Scratch s;
  copyexamples(s.dir);
  e2e::put(s.dir / "afile", "");
  const e2e::Outcome got = runargs(s.dir, {"--terms", "auto", "--plot", "afile", "TORVA.TVA"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err.rfind("torvanew: afile/TORVA.svg: cannot be written", 0), 0u) << got.err;
  EXPECT_NE(got.out.find("  a             5.64122(7) A\n"), std::string::npos);
}

}  // namespace
