// The page's engine: the reading by format, the lines left out and the page's fields, each held
// to another way of giving the same data set (a file without the line, the same lines as a data
// set file) or to the command line's words, so that a fault in the engine's own steps shows as a
// difference.
#include "web/engine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

const char* halite =
    "NaCl (halite)\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n"
    "  1   1   1   27.34730 0.00030\n  2   0   0   31.68680 0.00010\n  2   2   0   45.43070 "
    "0.00030\n"
    "  3   1   1    53.8489 0.0023\n  2   2   2   56.45330 0.00070\n  4   0   0   66.21260 "
    "0.00060\n"
    "  4   2   0   75.26800 0.00050\n  4   2   2   83.95820 0.00080\n  4   4   0   101.1383 "
    "0.0036\n"
    "  4   4   2   110.0194 0.0017\n  6   2   0   119.4398 0.0018\n  6   2   2   129.8396 0.0019\n";

web::Response run(std::string text, std::string exclude = "", std::string terms = "auto") {
  web::Request r;
  r.files.push_back({"halite.tva", std::move(text)});
  r.terms = std::move(terms);
  r.exclude = std::move(exclude);
  return web::refine(r);
}

std::string line(const std::string& block, const std::string& start) {
  const std::size_t at = block.find("\n" + start);
  return at == std::string::npos ? "" : block.substr(at + 1, block.find('\n', at + 1) - at - 1);
}

// A line left out as --exclude leaves it: the cell of the data set without it, the line listed
// as excluded in the block, the JSON and the table of lines.
TEST(Engine, AnExcludedLineIsRefinedWithoutItAndListed) {
  std::string without = halite;
  const std::string cut_line = "  4   0   0   66.21260 0.00060\n";
  without.erase(without.find(cut_line), cut_line.size());
  const web::Response cut = run(halite, "4,0,0");
  const web::Response plain = run(without);
  ASSERT_EQ(cut.sets.size(), 1u);
  ASSERT_EQ(cut.sets[0].complaint, "");
  for (const char* start : {"  a ", "  volume ", "  displacement "}) {
    EXPECT_NE(line(plain.sets[0].block, start), "") << start;
    EXPECT_EQ(line(cut.sets[0].block, start), line(plain.sets[0].block, start)) << start;
  }
  EXPECT_NE(cut.sets[0].block.find("excluded"), std::string::npos);
  EXPECT_NE(cut.json.find("\"excluded\""), std::string::npos);
  EXPECT_EQ(plain.json.find("\"excluded\""), std::string::npos);
  // The twelve lines: eleven refined, then the one left out with its indices and angle.
  ASSERT_EQ(cut.sets[0].lines.size(), 12u);
  const web::SetResult::Line& out = cut.sets[0].lines.back();
  EXPECT_TRUE(out.excluded);
  EXPECT_EQ(std::vector<std::string>(out.fields.begin(), out.fields.begin() + 4),
            (std::vector<std::string>{"4", "0", "0", "66.2126"}));
  EXPECT_EQ(cut.excluded, (std::vector<std::array<int, 3>>{{4, 0, 0}}));

  // Triples apart by blanks or semicolons are each one --exclude.
  const web::Response two = run(halite, "4,0,0 2,2,2");
  EXPECT_EQ(two.excluded, (std::vector<std::array<int, 3>>{{4, 0, 0}, {2, 2, 2}}));
  for (const char* same : {"4,0,0;2,2,2", "  4,0,0 ;\t+2,2,2  "}) {
    const web::Response r = run(halite, same);
    EXPECT_EQ(r.json, two.json) << same;
    EXPECT_EQ(r.excluded, two.excluded) << same;
  }
  // Indices no line has: the data set is refused, as on the command line.
  const web::Response none = run(halite, "5,0,0");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.sets[0].complaint,
            "halite.tva: data set refused: --exclude 5,0,0: no line of these indices in the data "
            "set");
}

TEST(Engine, ATableWithTheFieldsIsTheDataSetFile) {
  web::Request r;
  r.files.push_back(
      {"halite.csv",
       "# NaCl (halite)\nh,k,l,two_theta,sigma\n1,1,1,27.34730,0.00030\n2,0,0,31.68680,0.00010\n"
       "2,2,0,45.43070,0.00030\n3,1,1,53.8489,0.0023\n2,2,2,56.45330,0.00070\n"
       "4,0,0,66.21260,0.00060\n4,2,0,75.26800,0.00050\n4,2,2,83.95820,0.00080\n"
       "4,4,0,101.1383,0.0036\n4,4,2,110.0194,0.0017\n6,2,0,119.4398,0.0018\n"
       "6,2,2,129.8396,0.0019\n"});
  r.terms = "auto";
  r.wavelength = "1.54056";
  r.system = "cubic";
  r.cell = "5.64,5.64,5.64,90,90,90";
  r.radius = "240";
  const web::Response table = web::refine(r);
  std::string block = run(halite).sets[0].block;
  block.replace(block.find("halite.tva"), 10, "halite.csv");
  ASSERT_EQ(table.sets.size(), 1u);
  EXPECT_EQ(table.sets[0].complaint, "");
  EXPECT_EQ(table.sets[0].block, block);
}

TEST(Engine, MistakesAreTheCommandLinesErrors) {
  struct Case {
    const char* what;
    std::string field, value;
    int status;
    std::string usage;  // first words
  } cases[] = {
      // The command line's words (its --help and usage errors).
      {"an anode unknown", "wavelength", "CuKb", 2,
       "torvanew: --wavelength: 'CuKb' is neither"
       " a wavelength in A nor a name (CuKa1, CuKa, MoKa1, CoKa1, CrKa1, FeKa1, AgKa1)\n"},
      {"a wavelength of 0", "wavelength", "0", 2,
       "torvanew: --wavelength: '0' is not above 0 (wavelength in A)\n"},
      {"five cell values", "cell", "5.64,5.64,5.64,90,90", 2,
       "torvanew: --cell: needs six values a,b,c,alpha,beta,gamma (A and degrees)\n"},
      {"an angle of 180", "cell", "5.64,5.64,5.64,90,90,180", 2,
       "torvanew: --cell: '180' is not below 180 degrees (gamma)\n"},
      {"a system code 8", "system", "8", 2, "torvanew: --system: unknown crystal system '8'"},
      {"a radius that is no number", "radius", "24O", 2,
       "torvanew: --radius: '24O' is not a number (goniometer radius in mm)\n"},
      {"a term unknown", "terms", "zero,height", 2, "torvanew: --terms: unknown term 'height'"},
      {"two indices", "exclude", "4,0", 2, "torvanew: --exclude: '4,0' is not H,K,L"},
      {"a level of 1", "level", "1", 2, "torvanew: --level: the F-test's level lies between"},
      {"a level outside the automatic mode", "level-average", "0.95", 2,
       "torvanew: --level: the F-test's level is the automatic mode's"},
      {"a floor below 0", "sigma-floor", "-0.001", 2,
       "torvanew: --sigma-floor: the floor under sigma is 0 or more degrees"},
      {"a floor without --sigma", "floor-alone", "0.001", 2,
       "torvanew: --sigma-floor: the floor is under the lines' sigma: give --sigma too"},
      {"rejection in the automatic mode", "reject", "", 2,
       "torvanew: --reject-outliers: outliers are rejected from the averaged refinement"},
      // Taken by name, no usage error; the file's own 1.54056 then contradicts it, as on the
      // command line.
      {"an anode by name", "wavelength", "cuka1", 1, ""},
      {"a level in the automatic mode", "level", "0.95", 0, ""},
      {"a floor with --sigma", "sigma-floor", "0.0005", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web::Request r;
    r.files.push_back({"halite.tva", halite});
    r.terms = "auto";
    if (c.field == "wavelength") r.wavelength = c.value;
    if (c.field == "cell") r.cell = c.value;
    if (c.field == "system") r.system = c.value;
    if (c.field == "radius") r.radius = c.value;
    if (c.field == "terms") r.terms = c.value;
    if (c.field == "exclude") r.exclude = c.value;
    if (c.field == "level") r.level = c.value;
    if (c.field == "level-average") {
      r.terms = "";
      r.level = c.value;
    }
    if (c.field == "sigma-floor") {
      r.sigma = true;
      r.sigma_floor = c.value;
    }
    if (c.field == "floor-alone") r.sigma_floor = c.value;
    if (c.field == "reject") r.reject_outliers = true;
    const web::Response got = web::refine(r);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.usage.substr(0, c.usage.size()), c.usage);
    EXPECT_EQ(got.sets.empty(), c.status == 2);
  }
}

TEST(Engine, AFileThatCannotBeReadLeavesTheOthers) {
  std::string word = halite;
  word.replace(word.find("31.68680"), 8, "thirty");
  web::Request r;
  r.terms = "auto";
  r.files = {{"word.tva", word}, {"halite.tva", halite}, {"notes.txt", "nothing to refine here\n"}};
  const web::Response got = web::refine(r);
  ASSERT_EQ(got.sets.size(), 3u);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.sets[0].complaint.substr(0, 11), "word.tva:6:");  // the line of the word
  EXPECT_EQ(got.sets[1].complaint, "");
  EXPECT_NE(got.sets[1].block.find("a             5.64122(7) A"), std::string::npos);
  // Content of no format is read as a data set file, whose reader says what is wrong and where.
  EXPECT_EQ(got.sets[2].complaint.substr(0, 12), "notes.txt:1:");
  // The series table: a row for each, the failures with their error.
  int records = 0;
  for (char ch : got.table) records += ch == '\n';
  EXPECT_EQ(records, 4);
}

// What a list cannot give: no angle in a list of d, no length of the displacement without a
// radius. As on the command line, each mode asked for that would need it is an error of that data
// set; without terms a list of d refines the cell alone, and the average without a radius leaves
// out the subsets with displacement.
TEST(Engine, AListRefinesOnlyWhatItCanGive) {
  const std::string d_list =
      "h,k,l,d\n1,1,1,3.2576\n2,0,0,2.8208\n2,2,0,1.99445\n3,1,1,1.70088\n"
      "2,2,2,1.62845\n4,0,0,1.41014\n";
  const std::string angles =
      "h,k,l,two_theta\n1,1,1,27.3473\n2,0,0,31.6868\n2,2,0,45.4307\n"
      "3,1,1,53.8489\n2,2,2,56.4533\n4,0,0,66.2126\n4,2,0,75.268\n";
  struct Case {
    const std::string* list;
    const char* terms;
    const char* known;
    const char* radius;
    bool refined;
  } cases[] = {
      {&d_list, "none", "", "", true},
      {&d_list, "", "", "240", true},  // no terms asked for: the cell alone
      {&d_list, "auto", "", "240", false},
      {&d_list, "", "zero=0.01", "", false},  // a known zero shift of an angle it has not
      {&angles, "none", "", "", true},
      {&angles, "zero", "", "", true},
      {&angles, "", "", "", true},  // averaged over the subsets without displacement
      {&angles, "auto", "", "", false},
      {&angles, "zero,displacement", "", "", false},
      {&angles, "", "displacement=0.02", "", false},
      {&angles, "auto", "", "240", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list == &d_list ? "d " : "two-theta ") + c.terms + " " + c.known +
                 " " + c.radius);
    web::Request r;
    r.files.push_back({"list.csv", *c.list});
    r.terms = c.terms;
    r.known = c.known;
    r.radius = c.radius;
    r.wavelength = "CuKa1";
    r.system = "cubic";
    const web::Response got = web::refine(r);
    ASSERT_EQ(got.sets.size(), 1u);
    EXPECT_EQ(got.sets[0].complaint.empty(), c.refined) << got.sets[0].complaint;
    EXPECT_EQ(got.status, c.refined ? 0 : 1);
  }
}

}  // namespace
