// The averaged mode, the command line's default, run as a process: its report is the automatic
// mode's, its JSON agrees with a separate calculation from the subsets it lists, the measured
// and certified data sets come out as published, and the block and the CIF say how.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

fs::path examples() { return TORVANEW_EXAMPLES_DIR; }

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

const char* const auto_cases[] = {"auto-cubic",        "auto-few",        "auto-hexagonal",
                                  "auto-monoclinic",   "auto-narrow",     "auto-orthorhombic",
                                  "auto-rhombohedral", "auto-tetragonal", "auto-triclinic"};

// --report writes the dialog's report of the selection the dialog makes, whatever is averaged;
// also for the two lines of auto-few, too few to average.
TEST(AveragedMode, ReportIsTheAutomaticModes) {
  for (const char* c : auto_cases) {
    SCOPED_TRACE(c);
    const fs::path dir = fs::path(TORVANEW_E2E_DIR) / "cases" / c;
    e2e::Scratch s;
    e2e::copyfolder(dir / "files", s.dir);
    const e2e::Outcome got = e2e::runwith(s.dir, {"--report", "TORVA.OUT", "TORVA.TVA"}, "");
    EXPECT_EQ(got.status, std::string(c) == "auto-few" ? 1 : 0) << got.err;
    EXPECT_EQ(e2e::slurp(s.dir / "TORVA.OUT"),
              e2e::slurp(dir / "expected" / "files" / "TORVA.OUT"));
  }
}

// Fifteen monoclinic lines below 23 degrees with a zero shift and a displacement (the simulator's
// set 094 of that kind, seed 1): the F-test's choice gives coefficients that describe no cell, and
// the report says so as the dialog's does; the average still forms one, from the subsets that do.
TEST(AveragedMode, AutomaticChoiceFailsTheAverageDoesNot) {
  e2e::Scratch dialog, line;
  for (const fs::path& dir : {dialog.dir, line.dir})
    fs::copy_file(fs::path(TORVANEW_E2E_DIR) / "averaged" / "auto-no-cell.tva", dir / "TORVA.TVA");
  ASSERT_EQ(e2e::runin(dialog.dir, "\n\nn\n1\nn\n").status, 0);
  const std::string report = e2e::slurp(dialog.dir / "TORVA.OUT");
  ASSERT_NE(report.find("Refinement failed: the refined coefficients describe no cell"),
            std::string::npos);
  const e2e::Outcome got =
      e2e::runwith(line.dir, {"--report", "TORVA.OUT", "--json", "out.json", "TORVA.TVA"}, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(e2e::slurp(line.dir / "TORVA.OUT"), report);
  EXPECT_NE(got.out.find("  mode          averaged over the error-term subsets\n"),
            std::string::npos)
      << got.out;
  // The subsets of no weight are counted, not listed; the JSON gives each its reason (one of the
  // ten leaves undetermined what the cell alone determines).
  EXPECT_NE(got.out.find("    11 more: 1 admitted with weight below 0.001, 10 not admitted\n"),
            std::string::npos)
      << got.out;
  const std::string check =
      run(std::string(TORVANEW_PYTHON) + " '" +
          (fs::path(TORVANEW_E2E_DIR) / "averaged_check.py").string() + "' '" +
          (line.dir / "out.json").string() + "' '" + line.dir.string() + "'");
  EXPECT_EQ(check, "TORVA.TVA ok, top zero_shift+flat_specimen\n");
}

// Every example (the four measured or certified sets) and a data set of each crystal system;
// the script also works each averaged cell out again from the data set alone.
TEST(AveragedMode, JsonAgreesWithItsSubsets) {
  e2e::Scratch s;
  std::vector<std::string> args = {"--json", "out.json"};
  for (const char* f : {"TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA", "STISHOV.TVA"}) {
    fs::copy_file(examples() / f, s.dir / f);
    args.push_back(f);
  }
  for (const char* c : auto_cases) {
    if (std::string(c) == "auto-few") continue;
    const std::string name = std::string(c) + ".tva";
    fs::copy_file(fs::path(TORVANEW_E2E_DIR) / "cases" / c / "files" / "TORVA.TVA", s.dir / name);
    args.push_back(name);
  }
  const e2e::Outcome got = e2e::runwith(s.dir, args, "");
  ASSERT_EQ(got.status, 0) << got.err;
  const std::string check =
      run(std::string(TORVANEW_PYTHON) + " '" +
          (fs::path(TORVANEW_E2E_DIR) / "averaged_check.py").string() + "' '" +
          (s.dir / "out.json").string() + "' '" + s.dir.string() + "'");
  EXPECT_EQ(std::count(check.begin(), check.end(), '\n'), static_cast<long>(args.size()) - 2)
      << check;
  EXPECT_EQ(check.find("FAILED"), std::string::npos) << check;
}

// The published cells: LaB6 (NIST SRM 660c) and corundum (SRM 676a) certified, halite by its
// source's extrapolation, within 2 esd; stishovite a = 4.0559(13), where the F-test keeps three
// terms with one line to spare and gives a = 13.5 A. No absorption coefficient comes out negative.
TEST(AveragedMode, MeasuredAndCertifiedCells) {
  e2e::Scratch s;
  for (const char* f : {"TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA", "STISHOV.TVA"})
    fs::copy_file(examples() / f, s.dir / f);
  const e2e::Outcome got = e2e::runwith(
      s.dir, {"--json", "out.json", "TORVA.TVA", "LAB6.TVA", "CORUNDUM.TVA", "STISHOV.TVA"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  const std::string script =
      "import json, sys\n"
      "want = {'TORVA.TVA': [('a', 5.641320)], 'LAB6.TVA': [('a', 4.156826)],\n"
      "        'CORUNDUM.TVA': [('a', 4.759355), ('c', 12.99231)], 'STISHOV.TVA': [('a', "
      "4.0559)]}\n"
      "for d in json.load(open(sys.argv[1]))[\"data_sets\"]:\n"
      "    for edge, x in want[d['file']]:\n"
      "        v = d['cell'][edge]\n"
      "        z = abs(v['value'] - x) / v['esd']\n"
      "        print(d['file'], edge, 'within 2 esd' if z <= 2 else 'off by %.2f esd' % z)\n"
      "    mu = d['terms']['transparency']\n"
      "    if mu['refined'] and not mu['value'] > 0: print(d['file'], 'negative mu')\n"
      "    if d['file'] == 'STISHOV.TVA': print('%.4f %.4f' % (d['cell']['a']['value'], "
      "d['cell']['a']['esd']))\n";
  e2e::put(s.dir / "published.py", script);
  const std::string out =
      run("cd '" + s.dir.string() + "' && " + TORVANEW_PYTHON + " published.py out.json");
  EXPECT_EQ(out,
            "TORVA.TVA a within 2 esd\n"
            "LAB6.TVA a within 2 esd\n"
            "CORUNDUM.TVA a within 2 esd\n"
            "CORUNDUM.TVA c within 2 esd\n"
            "STISHOV.TVA a within 2 esd\n"
            "4.0559 0.0059\n");
}

// Six tetragonal lines: two to four terms leave fewer than 3 degrees of freedom (11 subsets),
// transparency alone a negative mu, the flat specimen alone no divergence, and the cell alone
// takes the whole weight; the table shows it and says how many more there are.
TEST(AveragedMode, BlockAndCifSayHowTheCellWasObtained) {
  e2e::Scratch s;
  fs::copy_file(examples() / "STISHOV.TVA", s.dir / "STISHOV.TVA");
  const e2e::Outcome got =
      e2e::runwith(s.dir, {"--cif", "out.cif", "--json", "out.json", "STISHOV.TVA"}, "");
  ASSERT_EQ(got.status, 0) << got.err;
  const std::vector<std::string> want_lines = {
      "  mode          averaged over the error-term subsets\n",
      "  a             4.056(6) A\n",
      "    terms                                                   chi-square      AICc  weight\n",
      "    none                                                        5181.7     58.57   1.000\n",
      "    15 more: 2 admitted with weight below 0.001, 13 not admitted\n",
      "  importance    zero shift 0.000, displacement 0.000, transparency 0.000, flat specimen "
      "0.000\n",
      "  top weight    1.000 (none); its error terms and lines are shown\n"};
  for (const std::string& l : want_lines)
    EXPECT_NE(got.out.find(l), std::string::npos) << l << got.out;
  const std::string reasons =
      run(std::string(TORVANEW_PYTHON) +
          " -c \"import json, collections; print(sorted(collections.Counter(s['reason'] for s in "
          "json.load(open('" +
          (s.dir / "out.json").string() + "'))['data_sets'][0]['subsets']).items(), key=str))\"");
  EXPECT_EQ(reasons,
            "[('fewer than 3 degrees of freedom', 11), ('refined absorption coefficient not "
            "positive', 1), "
            "('refined flat-specimen coefficient not negative: no divergence', 1), (None, 3)]\n");

  const std::string cif =
      run(std::string(TORVANEW_PYTHON) + " -c \"import gemmi, sys; b = gemmi.cif.read('" +
          (s.dir / "out.cif").string() +
          "').sole_block(); print(b.find_value('_cell_length_a')); "
          "print(gemmi.cif.as_string(b.find_value('_pd_proc_info_data_reduction')))\"");
  EXPECT_EQ(cif.rfind("4.056(6)\n", 0), 0u) << cif;
  EXPECT_NE(
      cif.find(
          "cell and volume averaged over the sixteen subsets of zero shift, displacement, "
          "transparency "
          "and flat specimen with AICc weights, each esd including the spread of the subsets' "
          "values and, "
          "for a subset lacking zero shift or displacement, its distance from the subset holding "
          "both; "
          "the corrections below are those of the subset of highest weight (none, weight 1.000)."),
      std::string::npos)
      << cif;
}

// Three cubic lines leave the cell alone 2 degrees of freedom: nothing to average; --known and
// the automatic mode still refine them.
TEST(AveragedMode, TooFewLinesToAverage) {
  e2e::Scratch s;
  fs::copy_file(fs::path(TORVANEW_E2E_DIR) / "cases" / "exact-fit" / "files" / "TORVA.TVA",
                s.dir / "three.tva");
  const e2e::Outcome got = e2e::runwith(s.dir, {"--json", "out.json", "three.tva"}, "");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err,
            "torvanew: three.tva: data set refused: 3 reflections for 1 parameter: averaging needs "
            "3 degrees of "
            "freedom for the cell alone (--terms none refines it)\n");
  EXPECT_NE(e2e::slurp(s.dir / "out.json").find("\"error\""), std::string::npos);
  EXPECT_EQ(e2e::runwith(s.dir, {"--terms", "auto", "three.tva"}, "").status, 0);
  const e2e::Outcome known = e2e::runwith(s.dir, {"--known", "zero=0.01", "three.tva"}, "");
  EXPECT_EQ(known.status, 0) << known.err;
  EXPECT_NE(known.out.find("  mode          known corrections, cell alone\n"), std::string::npos)
      << known.out;
}

}  // namespace
