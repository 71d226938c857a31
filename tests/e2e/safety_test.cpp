// Ways a careless user or a hostile environment could make the program lose or corrupt data, or
// quote a wrong result as a success: outputs that reach a data set or each other by another
// spelling, closed standard streams, FIFOs, full devices, stop signals, long names, parameters
// the lines cannot determine, and physical constants that describe no instrument. Each run is a
// process; only what it leaves is looked at (status, messages, files, bytes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path example(const char* name) { return fs::path(TORVANEW_EXAMPLES_DIR) / name; }

struct Ran {
  int status = -1;  // exit status, 128 + a signal, or -1 when it did not end in time
  std::string out, err;
  double seconds = 0;  // from the start to its end
};

struct How {
  std::string input;           // standard input (a file)
  std::vector<int> closed;     // standard descriptors closed before the program starts
  rlim_t file_size_limit = 0;  // RLIMIT_FSIZE in bytes (0: none)
  int signal = 0;              // sent once standard error shows `signal_after`,
  std::string signal_after;    // or standard output does when it is given as "out:TEXT",
  std::chrono::milliseconds signal_delay{0};  // or after this long when both are empty
  std::chrono::seconds timeout{60};
};

// The program in `dir` with `args`; standard output and error on pipes unless closed.
Ran run(const fs::path& dir, const std::vector<std::string>& args, const How& how = {}) {
  const fs::path in = dir.parent_path() / (dir.filename().string() + ".in");
  e2e::put(in, how.input);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const std::string bin = e2e::binary();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    for (int fd : how.closed) ::close(fd);
    if (how.file_size_limit > 0) {
      const rlimit limit{how.file_size_limit, how.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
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
  const auto deadline = start + how.timeout;
  auto due = [&] {
    if (how.signal == 0 || signalled) return false;
    if (how.signal_after.empty())
      return std::chrono::steady_clock::now() - start >= how.signal_delay;
    if (how.signal_after.rfind("out:", 0) == 0)
      return r.out.find(how.signal_after.substr(4)) != std::string::npos;
    return r.err.find(how.signal_after) != std::string::npos;
  };
  int st = 0;
  bool ended = false;
  while (!ended) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) break;
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(p, 2, 20) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fds[i], buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i]);
          fds[i] = -1;
          continue;
        }
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
    if (due()) {
      ::kill(pid, how.signal);
      signalled = true;
    }
    // Ended, even with its pipes still held open by something it started.
    if (::waitpid(pid, &st, WNOHANG) == pid) ended = true;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    ::fcntl(fds[i], F_SETFL, O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[i], buf, sizeof buf)) > 0;)
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    ::close(fds[i]);
  }
  fs::remove(in);
  if (ended) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

void nocrash(const Ran& r) {
  for (const char* sign : {"AddressSanitizer", "runtime error:", "terminate called", "bad_alloc",
                           "Aborted", "LeakSanitizer"}) {
    EXPECT_EQ(r.err.find(sign), std::string::npos) << sign << " in:\n" << r.err;
  }
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Python reads the JSON and prints what `expression` makes of `d`, the document.
std::string python(const fs::path& file, const std::string& program) {
  const std::string command =
      std::string(TORVANEW_PYTHON) + " -c '" + program + "' '" + file.string() + "' 2>&1";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (::pclose(p) != 0) text += "(python failed)";
  }
  return text;
}

// One line per data set of a JSON document: its file, and "error" or the cell's a.
std::string jsonsummary(const fs::path& file) {
  return python(
      file,
      "import json,sys\nfor d in json.load(open(sys.argv[1]))[\"data_sets\"]: "
      "print(d[\"file\"], \"error\" if \"error\" in d else d[\"cell\"][\"a\"][\"value\"])");
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The data blocks of a CIF.
std::size_t cifblocks(const std::string& cif) { return count("\n" + cif, "\ndata_"); }

bool hastemporary(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
  }
  return false;
}

// The dialog's answers for one data set: its file, the report, no corrections, mode 1, and
// whether another follows.
std::string dialogset(const std::string& file, const std::string& report, bool another) {
  return file + "\n" + report + "\nn\n1\n" + (another ? "y\n" : "n\n");
}

// ---- a plot over a data set ----

TEST(Safety, PlotNeverOverwritesADataSet) {
  {
    SCOPED_TRACE("a data set named A.svg, plotted into its own folder");
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "A.svg");
    const Ran r = run(s.dir, {"--plot", ".", "A.svg"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("torvanew: --plot: ", 0), 0u) << r.err;
    EXPECT_TRUE(e2e::slurp(s.dir / "A.svg") == e2e::slurp(example("TORVA.TVA")))
        << "the data set is as it was";
    EXPECT_EQ(names(s.dir), std::vector<std::string>{"A.svg"});
  }
  {
    SCOPED_TRACE("a link in the plot folder that reaches the data set");
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "v.TVA");
    fs::create_directory(s.dir / "pl");
    fs::create_symlink("../v.TVA", s.dir / "pl" / "v.svg");
    const Ran r = run(s.dir, {"--plot", "pl", "v.TVA"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("torvanew: --plot: ", 0), 0u) << r.err;
    EXPECT_TRUE(e2e::slurp(s.dir / "v.TVA") == e2e::slurp(example("TORVA.TVA")))
        << "the data set is as it was";
    EXPECT_TRUE(fs::is_symlink(s.dir / "pl" / "v.svg"));
    EXPECT_EQ(names(s.dir / "pl"), std::vector<std::string>{"v.svg"});
  }
}

// ---- closed standard streams ----

// A file the dialog opens must never take descriptor 0, 1 or 2: the data set stays as it was
// whatever the dialog has to say and wherever it would say it.
TEST(Safety, DialogWithAStandardStreamClosedLeavesTheDataSetAlone) {
  const std::vector<std::vector<int>> closings = {{2}, {1}, {1, 2}, {0}};
  for (const auto& closed : closings) {
    SCOPED_TRACE(::testing::Message()
                 << "closed: " << closed[0] << (closed.size() > 1 ? " and more" : ""));
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "K.TVA");
    How how;
    how.input = "K.TVA\n";  // then the input ends: the run-time error report
    how.closed = closed;
    const Ran r = run(s.dir, {}, how);
    EXPECT_EQ(r.status, 1) << r.err;  // the input ends where the dialog wants the report's name
    EXPECT_TRUE(e2e::slurp(s.dir / "K.TVA") == e2e::slurp(example("TORVA.TVA")))
        << "the data set is as it was";
    EXPECT_EQ(names(s.dir), std::vector<std::string>{"K.TVA"});
  }
}

// A whole dialog with its standard output closed writes the report it writes with it open.
TEST(Safety, DialogWithStandardOutputClosedWritesTheSameReport) {
  std::string reports[2];
  for (int closed = 0; closed < 2; ++closed) {
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "K.TVA");
    How how;
    how.input = dialogset("K.TVA", "K.OUT", false);
    if (closed) how.closed = {1};
    const Ran r = run(s.dir, {}, how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(e2e::slurp(s.dir / "K.TVA") == e2e::slurp(example("TORVA.TVA")))
        << "the data set is as it was";
    reports[closed] = e2e::slurp(s.dir / "K.OUT");
  }
  EXPECT_NE(reports[0].find("Refined Cell Dimensions"), std::string::npos);
  EXPECT_TRUE(reports[1] == reports[0]) << reports[1].size() << " bytes, not " << reports[0].size();
}

// A closed standard output or error is taken as one that discards what it is sent: the console
// text goes nowhere, never into an output, and the outputs are as with both open.
TEST(Safety, CommandLineWithAStandardStreamClosedKeepsItsOutputs) {
  const std::vector<std::vector<int>> closings = {{1}, {2}, {1, 2}};
  for (const auto& closed : closings) {
    SCOPED_TRACE(::testing::Message()
                 << "closed: " << closed[0] << (closed.size() > 1 ? " and 2" : ""));
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
    How how;
    how.closed = closed;
    const Ran r = run(
        s.dir,
        {"--terms", "auto", "--json", "x.json", "--cif", "x.cif", "--report", "x.rep", "TORVA.TVA"},
        how);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string json = e2e::slurp(s.dir / "x.json");
    EXPECT_EQ(json.rfind("{\n  \"schema\": \"torvanew/2\",\n  \"data_sets\": [\n", 0), 0u)
        << json.substr(0, 200);
    EXPECT_EQ(jsonsummary(s.dir / "x.json").substr(0, 17), "TORVA.TVA 5.64122");
    const std::string cif = e2e::slurp(s.dir / "x.cif");
    EXPECT_EQ(cifblocks(cif), 1u);
    for (const std::string& text : {json, cif, e2e::slurp(s.dir / "x.rep")}) {
      EXPECT_EQ(text.find("  file          TORVA.TVA"), std::string::npos)
          << "console text in an output";
    }
    EXPECT_EQ(names(s.dir), (std::vector<std::string>{"TORVA.TVA", "x.cif", "x.json", "x.rep"}));
  }
}

// ---- outputs that reach one file ----

TEST(Safety, OutputsAreComparedByTheFileTheyReach) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"./ before the name", {"--cif", "o.txt", "--json", "./o.txt"}, nullptr},
      {"a folder and back",
       {"--cif", "sub/../o.txt", "--json", "o.txt"},
       [](const fs::path& d) { fs::create_directory(d / "sub"); }},
      {"a link to a file not there yet",
       {"--cif", "o.q", "--json", "link-to-o.q"},
       [](const fs::path& d) { fs::create_symlink("o.q", d / "link-to-o.q"); }},
      {"a link to the folder",
       {"--report", "o.rep", "--json", "here/o.rep"},
       [](const fs::path& d) { fs::create_directory_symlink(".", d / "here"); }},
      {"an output over a plot", {"--plot", ".", "--cif", "TORVA.svg"}, nullptr},
      {"an output over a plot in a folder not there yet",
       {"--plot", "p", "--json", "p/TORVA.svg"},
       nullptr},
      {"a plot over an output through a link",
       {"--plot", "p", "--report", "o.rep"},
       [](const fs::path& d) {
         fs::create_directory(d / "p");
         fs::create_symlink("../o.rep", d / "p" / "TORVA.svg");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
    if (c.make != nullptr) c.make(s.dir);
    const std::vector<std::string> before = names(s.dir);
    std::vector<std::string> args = c.args;
    args.push_back("TORVA.TVA");
    const Ran r = run(s.dir, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("torvanew: --", 0), 0u) << r.err;
    EXPECT_EQ(names(s.dir), before) << "nothing written";
    EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
  }
}

// ---- FIFOs ----

// A FIFO with no reader takes nothing: the output is reported by its name, at once.
TEST(Safety, AnOutputFifoWithNoReaderIsReported) {
  for (const char* option : {"--report", "--json", "--cif"}) {
    SCOPED_TRACE(option);
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
    ASSERT_EQ(::mkfifo((s.dir / "r.fifo").c_str(), 0644), 0);
    How how;
    how.timeout = 10s;
    const Ran r = run(s.dir, {option, "r.fifo", "TORVA.TVA"}, how);
    EXPECT_EQ(r.status, 1) << "ended in time: " << (r.status >= 0) << "\n" << r.err;
    EXPECT_NE(r.err.find("r.fifo"), std::string::npos) << r.err;
    nocrash(r);
  }
}

// Reads the FIFO in a thread, from before the program starts until its writer has gone (or the
// program has ended without ever opening it).
struct FifoReader {
  int fd = -1;
  std::string got;
  std::atomic<bool> ended{false};
  std::thread thread;
  explicit FifoReader(const fs::path& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // there at once, before any writer
    thread = std::thread([this] {
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0) return;
        if (ready == 0) {
          if (ended) return;  // never opened, or opened and closed with nothing left
          continue;
        }
        if (p.revents & POLLIN) {
          char buf[65536];
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
          }
          if (n < 0 && errno == EAGAIN) continue;
          return;  // the end: its writer has gone
        }
        if (p.revents & (POLLHUP | POLLERR)) return;
      }
    });
  }
  std::string finish() {
    ended = true;
    thread.join();
    ::close(fd);
    return got;
  }
};

// A FIFO that is read carries the whole report (far more than a pipe holds), as a file gets it.
TEST(Safety, AReportFifoThatIsReadGetsTheWholeReport) {
  e2e::Scratch s;
  std::vector<std::string> sets;
  for (int i = 0; i < 30; ++i) {
    sets.push_back("s" + std::to_string(i) + ".tva");
    fs::copy_file(example(i % 2 ? "LAB6.TVA" : "TORVA.TVA"), s.dir / sets.back());
  }
  std::vector<std::string> args = {"--report", "r.rep"};
  args.insert(args.end(), sets.begin(), sets.end());
  ASSERT_EQ(run(s.dir, args).status, 0);
  const std::string file = e2e::slurp(s.dir / "r.rep");
  ASSERT_GT(file.size(), 65536u);

  ASSERT_EQ(::mkfifo((s.dir / "r.fifo").c_str(), 0644), 0);
  FifoReader reader(s.dir / "r.fifo");
  args[1] = "r.fifo";
  How how;
  how.timeout = 20s;
  const Ran r = run(s.dir, args, how);
  const std::string got = reader.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got.size(), file.size());
  EXPECT_TRUE(got == file);
}

// The dialog writing reports into a FIFO that nobody reads: a stop signal still ends it at once.
TEST(Safety, DialogStalledOnAFifoEndsOnAStopSignal) {
  e2e::Scratch s;
  fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
  ASSERT_EQ(::mkfifo((s.dir / "r.OUT").c_str(), 0644), 0);
  // A reader that is there but never reads.
  const int idle = ::open((s.dir / "r.OUT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(idle, 0);
  How how;
  for (int i = 0; i < 41; ++i) how.input += dialogset("TORVA.TVA", "r.OUT", i < 40);
  how.signal = SIGTERM;
  how.signal_delay = 1500ms;  // long enough to fill the FIFO and wait on it
  how.timeout = 6s;
  const Ran r = run(s.dir, {}, how);
  ::close(idle);
  EXPECT_EQ(r.status, 128 + SIGTERM) << "-1: did not end within 4.5 s of the signal";
  EXPECT_LT(r.seconds, 3.5);
}

// And with no reader at all the dialog's report cannot be opened: the dialog says so, and ends.
TEST(Safety, DialogReportFifoWithNoReaderIsAnOpenFailure) {
  e2e::Scratch s;
  fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
  ASSERT_EQ(::mkfifo((s.dir / "r.OUT").c_str(), 0644), 0);
  How how;
  how.input = dialogset("TORVA.TVA", "r.OUT", false);
  how.timeout = 10s;
  const Ran r = run(s.dir, {}, how);
  EXPECT_EQ(r.status, 0) << "ended in time: " << (r.status >= 0);
  EXPECT_NE(r.out.find(" File I/O Error"), std::string::npos) << r.out;
}

// ---- failed writes ----

// A failed output is reported by its own name; the other outputs and data sets go on.
TEST(Safety, AFailedOutputLeavesTheOthersWhole) {
  const char* which[] = {"--report", "--json", "--cif"};
  for (const char* failing : which) {
    SCOPED_TRACE(failing);
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
    fs::copy_file(example("LAB6.TVA"), s.dir / "LAB6.TVA");
    std::vector<std::string> args;
    std::vector<std::string> left = {"LAB6.TVA", "TORVA.TVA"};
    for (const char* option : which) {
      const std::string name = std::string("r.") + (option + 2);
      args.push_back(option);
      args.push_back(option == failing ? "/dev/full" : name);
      if (option != failing) left.push_back(name);
    }
    args.insert(args.end(), {"TORVA.TVA", "LAB6.TVA"});
    const Ran r = run(s.dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    nocrash(r);
    EXPECT_EQ(r.err.rfind("torvanew: /dev/full: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("file          TORVA.TVA"), std::string::npos);
    EXPECT_NE(r.out.find("file          LAB6.TVA"), std::string::npos)
        << "the second data set is refined";
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(s.dir), left) << "no temporaries";
    if (failing != which[1]) {
      const std::string summary = jsonsummary(s.dir / "r.json");
      EXPECT_EQ(summary.rfind("TORVA.TVA 5.64129", 0), 0u) << summary;
      EXPECT_NE(summary.find("\nLAB6.TVA 4.15"), std::string::npos) << summary;
    }
    if (failing != which[2]) {
      EXPECT_EQ(cifblocks(e2e::slurp(s.dir / "r.cif")), 2u);
    }
    if (failing != which[0]) {
      const std::string report = e2e::slurp(s.dir / "r.report");
      EXPECT_NE(report.find("NaCl (halite)"), std::string::npos);
      EXPECT_NE(report.find(e2e::lines(e2e::slurp(example("LAB6.TVA")))[0].substr(0, 20)),
                std::string::npos);
    }
  }
}

// A file-size limit (ulimit -f 8) makes every output that outgrows it a failed write, reported by
// its name; the earlier files stay as they were and no temporary is left.
TEST(Safety, AFileSizeLimitIsAFailedWrite) {
  e2e::Scratch s;
  std::vector<std::string> args = {"--json", "out.json", "--cif", "out.cif", "--report", "out.rep"};
  for (int i = 0; i < 40; ++i) {
    args.push_back("s" + std::to_string(i) + ".tva");
    fs::copy_file(example(i % 2 ? "LAB6.TVA" : "CORUNDUM.TVA"), s.dir / args.back());
  }
  for (const char* f : {"out.json", "out.cif", "out.rep"}) e2e::put(s.dir / f, "earlier\n");
  How how;
  how.file_size_limit = 8192;
  const Ran r = run(s.dir, args, how);
  EXPECT_EQ(r.status, 1) << r.err;
  nocrash(r);
  EXPECT_EQ(count(r.out, "  file          s"), 40u) << "every data set refined";
  for (const char* f : {"out.json", "out.cif", "out.rep"}) {
    EXPECT_NE(r.err.find(std::string("torvanew: ") + f + ": "), std::string::npos) << f << " in:\n"
                                                                                   << r.err;
    EXPECT_EQ(e2e::slurp(s.dir / f), "earlier\n") << f;
  }
  EXPECT_FALSE(hastemporary(s.dir));
}

// ---- stop signals ----

// Any signal that ends the run by default ends it as SIGTERM does: no temporary left, earlier
// outputs as they were.
TEST(Safety, EveryStopSignalLeavesNoTemporaries) {
  for (const int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(::strsignal(sig));
    e2e::Scratch s;
    std::vector<std::string> args = {"--json", "-", "--cif", "out.cif", "--report", "out.rep"};
    for (int i = 0; i < 20000; ++i) args.push_back(i % 2 ? "s1.tva" : "s0.tva");
    fs::copy_file(example("TORVA.TVA"), s.dir / "s0.tva");
    fs::copy_file(example("TORVA.TVA"), s.dir / "s1.tva");
    e2e::put(s.dir / "out.cif", "earlier\n");
    e2e::put(s.dir / "out.rep", "earlier\n");
    How how;
    how.signal = sig;
    how.signal_after = "s1.tva";
    const Ran r = run(s.dir, args, how);
    EXPECT_EQ(r.status, 128 + sig) << r.err.substr(0, 200);
    nocrash(r);
    for (const char* f : {"out.cif", "out.rep"}) EXPECT_EQ(e2e::slurp(s.dir / f), "earlier\n") << f;
    EXPECT_FALSE(hastemporary(s.dir));
  }
}

// ---- long names ----

// Every name the file system takes is an output name that works (up to 255 bytes).
TEST(Safety, OutputNamesUpTo255BytesAreWritten) {
  for (const std::size_t length : {240u, 245u, 250u, 255u}) {
    SCOPED_TRACE(length);
    e2e::Scratch s;
    fs::copy_file(example("TORVA.TVA"), s.dir / "TORVA.TVA");
    fs::create_directory(s.dir / "sub");
    const std::string json(length, 'j'), cif(length, 'c'), report(length, 'r');
    const Ran r =
        run(s.dir, {"--json", json, "--cif", "sub/" + cif, "--report", report, "TORVA.TVA"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left = {"TORVA.TVA", report, json, "sub"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(s.dir), left) << "no temporaries";
    EXPECT_EQ(names(s.dir / "sub"), std::vector<std::string>{cif});
    EXPECT_EQ(jsonsummary(s.dir / json).substr(0, 17), "TORVA.TVA 5.64129");
    EXPECT_EQ(cifblocks(e2e::slurp(s.dir / "sub" / cif)), 1u);
    EXPECT_NE(e2e::slurp(s.dir / report).find("Refined Cell Dimensions"), std::string::npos);
  }
}

// ---- what the lines cannot determine ----

// An orthorhombic cell measured with hk0 lines alone: nothing fixes c. It is reported as
// undetermined everywhere (no esd), with a warning of kind "undetermined", and the status is 1
// (not every parameter refined) though a and b are.
const char* const hk0_only =
    "orthorhombic, hk0 lines only\n"
    "1.54056 240\n"
    "3\n"
    "5.64 6.0 5.64 90 90 90\n"
    "  1   0   0    15.7013\n"
    "  0   1   0    14.7510\n"
    "  1   1   0    21.6084\n"
    "  2   0   0    31.7015\n"
    "  0   2   0    29.7568\n"
    "  2   1   0    35.1327\n"
    "  1   2   0    33.8165\n"
    "  2   2   0    44.0325\n"
    "  3   1   0    50.8556\n";

// Twelve copies of one line: the cell and the two terms all lean on one angle.
std::string twelvecopies() {
  std::string t = "one line twelve times\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n";
  for (int i = 0; i < 12; ++i) t += "  1   1   1   27.34730 0.00030\n";
  return t;
}

TEST(Safety, ParametersTheLinesCannotDetermineAreUndetermined) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> terms;
    const char* undetermined;  // the cell length no line fixes
    const char* determined;    // one the lines do fix (empty: none)
  };
  const Case cases[] = {
      {"hk0 lines only", hk0_only, {"--terms", "none"}, "c", "a"},
      {"twelve copies of one line", twelvecopies(), {"--terms", "zero,displacement"}, "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    e2e::put(s.dir / "u.tva", c.data);
    std::vector<std::string> args = c.terms;
    args.insert(args.end(), {"--json", "u.json", "--cif", "u.cif", "u.tva"});
    const Ran r = run(s.dir, args);
    EXPECT_EQ(r.status, 1) << r.err;
    nocrash(r);
    // The console: the value line says so, and never quotes an esd for it.
    const std::regex line("\n  " + std::string(c.undetermined) + " +([^\n]*)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    EXPECT_NE(m[1].str().find("undetermined"), std::string::npos) << m[1];
    EXPECT_EQ(m[1].str().find('('), std::string::npos) << m[1];
    EXPECT_NE(r.out.find("\n  warning: "), std::string::npos);
    // The JSON: no esd, marked, and a warning of its kind.
    const std::string program =
        "import json,sys\nd=json.load(open(sys.argv[1]))[\"data_sets\"][0]\nx=d[\"cell\"][\"" +
        std::string(c.undetermined) +
        "\"]\nprint(x[\"esd\"], x[\"undetermined\"], \"undetermined\" in [w[\"kind\"] for w in "
        "d[\"warnings\"]])" +
        (*c.determined ? "\ny=d[\"cell\"][\"" + std::string(c.determined) +
                             "\"]\nprint(y[\"esd\"] > 0, y[\"undetermined\"])"
                       : std::string());
    EXPECT_EQ(python(s.dir / "u.json", program),
              std::string("None True True\n") + (*c.determined ? "True False\n" : ""));
    // The CIF: the value is unknown, "?".
    const std::regex tag("\n_cell_length_" + std::string(c.undetermined) + " +([^\n]*)\n");
    const std::string cif = "\n" + e2e::slurp(s.dir / "u.cif");
    ASSERT_TRUE(std::regex_search(cif, m, tag)) << cif;
    EXPECT_EQ(m[1].str(), "?");
  }
}

// ---- instruments that cannot be ----

TEST(Safety, ARadiusOrWavelengthOfZeroOrLessIsRefused) {
  struct Case {
    const char* instrument;  // line 2 of the data set
    const char* reason;      // a word of the refusal
  };
  const Case cases[] = {{"1.54056 0", "radius"},
                        {"1.54056 -240", "radius"},
                        {"-1.54056 240", "wavelength"},
                        {"0 240", "wavelength"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instrument);
    e2e::Scratch s;
    std::string data = e2e::slurp(example("TORVA.TVA"));
    const std::size_t l2 = data.find('\n') + 1;
    data.replace(l2, data.find('\n', l2) - l2, c.instrument);
    e2e::put(s.dir / "r.tva", data);
    const Ran r = run(s.dir, {"--terms", "zero,displacement", "--json", "r.json", "r.tva"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("torvanew: r.tva: data set refused: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(jsonsummary(s.dir / "r.json"), "r.tva error\n");
  }
}

// A trial cell whose angles close no cell (120, 120, 120 degrees: zero volume) is refused as a
// trial cell, before any fit.
TEST(Safety, AZeroVolumeTrialCellIsRefused) {
  e2e::Scratch s;
  e2e::put(
      s.dir / "z.tva",
      "flat\n1.54056 240\n1\n5.64 5.64 5.64 120 120 120\n"
      "  1   0   0   15.7 0\n  0   1   0   15.7 0\n  0   0   1   15.7 0\n  1   1   0   22.3 0\n"
      "  1   0   1   22.3 0\n  0   1   1   22.3 0\n  1   1   1   27.4 0\n  2   0   0   31.7 0\n");
  const Ran r = run(s.dir, {"--terms", "none", "z.tva"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "torvanew: z.tva: data set refused: the trial cell describes no cell\n");
}

// A radius far beyond any instrument gives no number hundreds of digits long.
TEST(Safety, AnAbsurdRadiusGivesNoEndlessNumber) {
  e2e::Scratch s;
  std::string data = e2e::slurp(example("TORVA.TVA"));
  const std::size_t l2 = data.find('\n') + 1;
  data.replace(l2, data.find('\n', l2) - l2, "1.54056 1e308");
  e2e::put(s.dir / "r.tva", data);
  const Ran r = run(s.dir, {"--terms", "displacement", "--json", "r.json", "r.tva"});
  nocrash(r);
  const std::regex long_number("[0-9]{40}");
  EXPECT_FALSE(std::regex_search(r.out, long_number)) << r.out;
  EXPECT_FALSE(std::regex_search(r.err, long_number)) << r.err;
  EXPECT_FALSE(std::regex_search(e2e::slurp(s.dir / "r.json"), long_number));
}

}  // namespace
