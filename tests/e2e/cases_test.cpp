// The worked cases under tests/e2e/cases: each folder is one whole run (the working folder
// before, the answers, and the console, errors, exit status and files it must leave).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

// A case is a subfolder holding a file named stdin; other entries are skipped. The error code
// keeps a cases folder that cannot be opened from throwing, which leaves the list empty.
std::vector<std::string> casenames() {
  std::vector<std::string> names;
  const fs::path root = e2e::datadir() / "cases";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    if (e.is_directory() && fs::exists(e.path() / "stdin"))
      names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting keeps the test order the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

class WorkedCase : public ::testing::TestWithParam<std::string> {};

TEST_P(WorkedCase, LeavesWhatItShould) {
  const fs::path c = e2e::datadir() / "cases" / GetParam();
  e2e::Scratch scratch;
  e2e::copyfolder(c / "files", scratch.dir);
  const e2e::Outcome got = e2e::runin(scratch.dir, e2e::slurp(c / "stdin"));

  // std::stoi skips the newline after the number but throws if the status file is missing or
  // empty.
  EXPECT_EQ(got.status, std::stoi(e2e::slurp(c / "expected" / "status")));
  EXPECT_EQ(e2e::maskcredits(got.out), e2e::maskcredits(e2e::slurp(c / "expected" / "stdout")));
  EXPECT_EQ(e2e::maskmessage(got.err), e2e::maskmessage(e2e::slurp(c / "expected" / "stderr")));

  const auto want = e2e::tree(c / "expected" / "files");
  const auto left = e2e::tree(scratch.dir);
  std::vector<std::string> want_names, left_names;
  for (const auto& [name, bytes] : want) want_names.push_back(name);
  for (const auto& [name, bytes] : left) left_names.push_back(name);
  // Comparing names first catches extra and missing files alike, so an input the run leaves in
  // place must also appear under expected/files.
  EXPECT_EQ(left_names, want_names);
  for (const auto& [name, bytes] : want) {
    SCOPED_TRACE(name);
    const auto it = left.find(name);
    // A missing file has already failed the name comparison, so only bytes are compared here.
    if (it != left.end()) {
      EXPECT_EQ(it->second, bytes);
    }
  }
}

// GoogleTest names cannot contain hyphens: auto-few becomes auto_few. Folders differing only in
// that character would clash.
std::string testname(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkedCase, ::testing::ValuesIn(casenames()), testname);

}  // namespace
