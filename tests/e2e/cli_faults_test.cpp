// The command line against bad data set files, outputs that cannot be written, a reader that goes
// away and a batch that is interrupted. Each run must end as the program chooses, without a
// crash report; the files it finished stay whole, and a file it did not finish is nowhere under
// its name. Run as a process; nothing here relies on file permissions (the tests run as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path example(const char* name) { return fs::path(TORVANEW_EXAMPLES_DIR) / name; }

// At most 2 GiB: an address-space limit, or a sanitized build's own limit (it reserves far more
// address space than it uses).
void boundmemory(const std::string& bin) {
  if (e2e::slurp(bin).find("__asan_init") != std::string::npos) {
    const char* old = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             ((old != nullptr ? std::string(old) + ":" : std::string()) + "hard_rss_limit_mb=2048")
                 .c_str(),
             1);
  } else {
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
  }
}

struct Ran {
  int status = -1;  // exit status, 128 + a signal, or -1 when it did not end in time
  std::string out, err;
};

struct RunOptions {
  std::size_t read_then_close =
      0;  // read this much of standard output, then close it (0: read all)
  const char* stdout_file = nullptr;  // standard output on this file instead of a pipe
  int signal = 0;                     // sent once standard error shows `signal_after`
  std::string signal_after;
};

// The program in `dir` with `args`, standard output and error on pipes, memory bounded.
Ran run(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& opt = {}) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const std::string bin = e2e::binary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(opt.stdout_file != nullptr ? ::open(opt.stdout_file, O_WRONLY) : out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    boundmemory(bin);
    ::signal(SIGPIPE, SIG_DFL);  // as from a shell
    ::umask(022);
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran r;
  int fds[2] = {out[0], err[0]};
  bool signalled = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (fds[0] >= 0 || fds[1] >= 0) {
    if (std::chrono::steady_clock::now() > deadline) break;
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[65536];
      std::size_t want = sizeof buf;
      if (i == 0 && opt.read_then_close > 0)
        want = std::min(want, opt.read_then_close - r.out.size());
      const ssize_t n = ::read(fds[i], buf, want);
      if (n <= 0) {
        ::close(fds[i]);
        fds[i] = -1;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      if (i == 0 && opt.read_then_close > 0 && r.out.size() >= opt.read_then_close) {
        ::close(fds[0]);  // the reader goes away, as head -c does
        fds[0] = -1;
      }
    }
    if (opt.signal != 0 && !signalled && r.err.find(opt.signal_after) != std::string::npos) {
      ::kill(pid, opt.signal);
      signalled = true;
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  int st = 0;
  for (;;) {
    if (::waitpid(pid, &st, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return r;
    }
    std::this_thread::sleep_for(2ms);
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// No sanitizer report, no uncaught exception, no abort.
void nocrash(const Ran& r) {
  for (const char* sign : {"AddressSanitizer", "runtime error", "terminate called", "bad_alloc",
                           "Aborted", "LeakSanitizer"}) {
    EXPECT_EQ(r.err.find(sign), std::string::npos) << sign << " in:\n" << r.err;
  }
}

// Python's json reads the file; prints one line per data set: its file, and "error" or the cell's
// a.
std::string jsonsummary(const fs::path& file) {
  const std::string command =
      std::string(TORVANEW_PYTHON) +
      " -c 'import json,sys\nfor d in json.load(open(sys.argv[1]))[\"data_sets\"]: "
      "print(d[\"file\"], \"error\" if \"error\" in d else d[\"cell\"][\"a\"][\"value\"])' '" +
      file.string() + "' 2>&1";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (::pclose(p) != 0) text += "(python failed)";
  }
  return text;
}

// The names in the folder, left by the run: no temporaries among them.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

std::string header() { return "bad\n1.54056 240\n7\n3*5.64 3*90\n"; }

TEST(CommandLineFault, BadDataSetsEndAsTheProgramChooses) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // makes bad.tva (or not)
    const char* complaint;                      // the start of its line on standard error
  };
  // Any number of lines refines; a file beyond the reader's bound is no data set.
  const std::string lines_beyond_64_mib = [] {
    std::string t = header();
    while (t.size() < (std::size_t{65} << 20)) t += "  1   1   1   27.34730 0.00030\n";
    return t;
  }();
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "torvanew: bad.tva: "},
      {"missing", [](const fs::path&) {}, "torvanew: bad.tva: "},
      {"empty", [](const fs::path& p) { e2e::put(p, ""); }, "torvanew: bad.tva:1: "},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "torvanew: bad.tva:1: "},
      {"65 MiB of lines", [&](const fs::path& p) { e2e::put(p, lines_beyond_64_mib); },
       "torvanew: bad.tva: larger than 64 MiB, not a data set"},
      {"10 MB on one line",
       [](const fs::path& p) {
         e2e::put(p, header() + "1 1 1 " + std::string(10'000'000, '7') + "\n");
       },
       "torvanew: bad.tva:5: "},
      // 1/lambda^2 beyond the range of a double: the equations are no numbers, no cell comes of
      // them
      {"a wavelength of 1e-300",
       [](const fs::path& p) {
         e2e::put(p,
                  "tiny\n1e-300 240\n7\n3*5.64 3*90\n1 1 1 27.3 0\n2 0 0 31.7 0\n2 2 0 45.4 0\n3 1 "
                  "1 53.8 0\n");
       },
       "torvanew: bad.tva: refinement failed: a value that is no finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    c.make(s.dir / "bad.tva");
    fs::copy_file(example("TORVA.TVA"), s.dir / "good.tva");
    const Ran r = run(s.dir, {"--terms", "auto", "--json", "out.json", "--cif", "out.cif",
                              "bad.tva", "good.tva"});
    EXPECT_EQ(r.status, 1) << r.err;
    nocrash(r);
    EXPECT_EQ(r.err.rfind(c.complaint, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("good.tva"), std::string::npos) << "the good data set is refined still";
    const std::string summary = jsonsummary(s.dir / "out.json");
    EXPECT_EQ(summary.substr(0, summary.find('\n')), "bad.tva error") << summary;
    EXPECT_EQ(summary.find("good.tva 5.64122"), summary.find('\n') + 1) << summary;
    std::vector<std::string> left = {"good.tva", "out.cif", "out.json"};
    if (fs::exists(fs::symlink_status(s.dir / "bad.tva"))) left.insert(left.begin(), "bad.tva");
    EXPECT_EQ(names(s.dir), left) << "no temporaries";
  }
}

TEST(CommandLineFault, OutputsThatCannotBeWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* names;  // the output named on standard error
  };
  const Case cases[] = {
      {{"--json", "missing/out.json"}, "missing/out.json"},  // a folder that does not exist
      {{"--cif", "missing/out.cif"}, "missing/out.cif"},
      {{"--report", "missing/out.rep"}, "missing/out.rep"},
      {{"--json", "/dev/full"}, "/dev/full"},  // a full disk
      {{"--cif", "/dev/full"}, "/dev/full"},
      {{"--report", "/dev/full"}, "/dev/full"},
      {{"--json", "folder"}, "folder"},  // a folder where the file belongs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    e2e::Scratch s;
    fs::create_directory(s.dir / "folder");
    fs::copy_file(example("TORVA.TVA"), s.dir / "good.tva");
    std::vector<std::string> args = c.args;
    args.push_back("good.tva");
    const Ran r = run(s.dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    nocrash(r);
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(names(s.dir), (std::vector<std::string>{"folder", "good.tva"}))
        << "nothing else, no temporaries";
    EXPECT_TRUE(fs::is_empty(s.dir / "folder"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full is still the device";
  }
}

// torvanew good.tva > /dev/full: the result does not reach its reader, and the status says so.
TEST(CommandLineFault, ConsoleOnAFullDevice) {
  e2e::Scratch s;
  fs::copy_file(example("TORVA.TVA"), s.dir / "good.tva");
  RunOptions opt;
  opt.stdout_file = "/dev/full";
  const Ran r = run(s.dir, {"--terms", "auto", "--json", "out.json", "good.tva"}, opt);
  EXPECT_EQ(r.status, 1) << r.err;
  nocrash(r);
  // The JSON does not depend on the console: written whole.
  EXPECT_EQ(jsonsummary(s.dir / "out.json").substr(0, 16), "good.tva 5.64122");
}

// torvanew --json - ... | head -c 10: the reader goes away while the document is written.
TEST(CommandLineFault, StandardOutputClosedEarly) {
  e2e::Scratch s;
  std::vector<std::string> args = {"--json", "-", "--cif", "out.cif"};
  // A document larger than a pipe holds, so that the writes meet the closed end.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i) + ".tva";
    fs::copy_file(example(i % 2 ? "LAB6.TVA" : "CORUNDUM.TVA"), s.dir / name);
    args.push_back(name);
  }
  RunOptions opt;
  opt.read_then_close = 10;
  const Ran r = run(s.dir, args, opt);
  EXPECT_EQ(r.status, 1) << r.err;
  nocrash(r);
  EXPECT_NE(r.err.find("torvanew: standard output: write failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "{\n  \"schem");  // the first ten bytes of the document
  // The CIF was finished first: whole, a block for each data set.
  const std::string cif = e2e::slurp(s.dir / "out.cif");
  std::size_t blocks = 0;
  for (std::size_t p = cif.find("\ndata_"); p != std::string::npos; p = cif.find("\ndata_", p + 1))
    ++blocks;
  EXPECT_EQ(blocks + (cif.rfind("data_", 0) == 0), 40u);
  EXPECT_EQ(names(s.dir).size(), 41u) << "no temporaries";
}

// SIGINT or SIGTERM in a long batch: the status says interrupted, and no output is left
// half-written under its name: an earlier file of that name is as it was.
TEST(CommandLineFault, InterruptedBatchLeavesNoHalfWrittenFile) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    e2e::Scratch s;
    std::vector<std::string> args = {"--json", "-", "--cif", "out.cif", "--report", "out.rep"};
    for (int i = 0; i < 20000; ++i) {
      const std::string name = "s" + std::to_string(i) + ".tva";
      if (i < 2) fs::copy_file(example("TORVA.TVA"), s.dir / name);
      args.push_back(i < 2 ? name : "s" + std::to_string(i % 2) + ".tva");
    }
    e2e::put(s.dir / "out.cif", "earlier\n");
    e2e::put(s.dir / "out.rep", "earlier\n");
    RunOptions opt;
    opt.signal = sig;
    opt.signal_after = "s1.tva";  // the second block is out: the batch is under way
    const Ran r = run(s.dir, args, opt);
    EXPECT_EQ(r.status, 128 + sig) << r.err.substr(0, 200);
    nocrash(r);
    EXPECT_TRUE(r.out.empty()) << "a JSON begun: " << r.out.substr(0, 80);
    for (const char* f : {"out.cif", "out.rep"}) {
      const std::string now = e2e::slurp(s.dir / f);
      EXPECT_TRUE(now == "earlier\n")
          << f << " holds " << now.size() << " bytes: " << now.substr(0, 80);
    }
    EXPECT_EQ(names(s.dir), (std::vector<std::string>{"out.cif", "out.rep", "s0.tva", "s1.tva"}))
        << "no temporaries";
  }
}

// Written through a temporary, a new output still gets the mode a new file gets (0644 under
// umask 022), and nothing else is left beside it.
TEST(CommandLineFault, OutputsWrittenWholeKeepTheUsualMode) {
  e2e::Scratch s;
  fs::copy_file(example("TORVA.TVA"), s.dir / "good.tva");
  const Ran r =
      run(s.dir, {"--json", "out.json", "--cif", "out.cif", "--report", "out.rep", "good.tva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names(s.dir), (std::vector<std::string>{"good.tva", "out.cif", "out.json", "out.rep"}));
  for (const char* f : {"out.cif", "out.json", "out.rep"}) {
    struct stat st {};
    ASSERT_EQ(::stat((s.dir / f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << f;
  }
}

// An output name is taken as given, blanks and all: " r.out" is not "r.out" (the dialog's
// unit layer strips blanks from the names it opens; the command line's report goes through it).
TEST(CommandLineFault, OutputNamesAsGiven) {
  e2e::Scratch s;
  fs::copy_file(example("TORVA.TVA"), s.dir / "good.tva");
  const Ran r = run(s.dir, {"--report", " r.out", "--json", "j.json ", "good.tva"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names(s.dir), (std::vector<std::string>{" r.out", "good.tva", "j.json "}));
}

}  // namespace
