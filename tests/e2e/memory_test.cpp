// The command line writes each data set as it goes: a run of many data sets holds one outcome at
// a time, so its peak memory is that of a run of one, give or take the names on its command line.
// Kept outcomes (some 200 kB each, the cell, the lines, the diagnostics) would show at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

struct Peak {
  int status = -1;
  long max_rss_kb = 0;
};

// The binary run in `dir` with standard output and error to /dev/null; its own peak resident
// size, from wait4.
Peak peakof(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {e2e::binary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Peak p;
  int st = 0;
  struct rusage ru {};
  if (pid > 0 && ::wait4(pid, &st, 0, &ru) == pid) {
    p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    p.max_rss_kb = ru.ru_maxrss;
  }
  return p;
}

TEST(CommandLineMemory, ManyDataSetsPeakAsOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  e2e::Scratch s;
  // Names of their own, so that each gets its plot.
  constexpr int many = 2000;
  std::vector<std::string> names;
  for (int i = 0; i < many; ++i) {
    names.push_back("d" + std::to_string(10000 + i) + ".tva");
    fs::copy_file(fs::path(TORVANEW_EXAMPLES_DIR) / "TORVA.TVA", s.dir / names.back());
  }
  const std::vector<std::string> outputs = {"--json",   "out.json", "--cif",  "out.cif",
                                            "--report", "out.rep",  "--plot", "plots"};
  std::vector<std::string> one_args = outputs;
  one_args.push_back(names[0]);
  std::vector<std::string> many_args = outputs;
  many_args.insert(many_args.end(), names.begin(), names.end());

  const Peak one = peakof(s.dir, one_args);
  const Peak all = peakof(s.dir, many_args);
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(e2e::slurp(s.dir / "out.json").substr(0, 2), "{\n");
  EXPECT_TRUE(fs::exists(s.dir / "plots" / ("d" + std::to_string(10000 + many - 1) + ".svg")));
  // 2000 names take some 100 kB; 2000 kept outcomes would take hundreds of MB.
  EXPECT_LT(all.max_rss_kb - one.max_rss_kb, 1024)
      << one.max_rss_kb << " kB for one data set, " << all.max_rss_kb << " kB for " << many;
}

}  // namespace
