// Faults around a run: a report or a console that cannot be written, names that open nothing,
// a data set file that goes away, answers that stop at any question, and a signal while the
// program waits for an answer. Each must end as the program chooses and keep what was written.
// The tests run as root, so none of them relies on file permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/e2e_support.h"
#include "read_wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Halite, a = 5.6402 A, Cu K-alpha 1. Separate calculation (python3): two-theta =
// 2 asin(lambda sqrt(h^2+k^2+l^2) / 2a), rounded to 3 decimals; nine lines make a report well
// over one 1024-byte buffer.
constexpr std::string_view halite =
    "Halite for the fault tests\n"
    "1.54056 185.0\n"
    "7\n"
    "5.64 5.64 5.64 90 90 90\n"
    "1 1 1 27.365 1\n"
    "2 0 0 31.702 1\n"
    "2 2 0 45.446 1\n"
    "3 1 1 53.866 1\n"
    "2 2 2 56.470 1\n"
    "4 0 0 66.224 1\n"
    "3 3 1 73.067 1\n"
    "4 2 0 75.289 1\n"
    "4 2 2 83.988 1\n";

constexpr std::string_view one_set = "S.TVA\nR.OUT\nn\n1\n";  // up to the repeat question
constexpr std::string_view name_prompt = "Default: TORVA.TVA\r\n";
constexpr std::string_view repeat_prompt =
    "Do you want to refine another data set? (Yes=Y, No=N)\r\n";
constexpr std::string_view io_failure = " File I/O Error\r\n";

void putdataset(const fs::path& dir) { e2e::put(dir / "S.TVA", std::string(halite)); }

// The report of the halite data set refined alone, as a run without any fault leaves it.
std::string cleanreport() {
  e2e::Scratch s;
  putdataset(s.dir);
  const e2e::Outcome o = e2e::runin(s.dir, std::string(one_set) + "n\n");
  EXPECT_EQ(o.status, 0) << o.err;
  return e2e::slurp(s.dir / "R.OUT");
}

// "\r\nrun-time error F6422: WRITE(CON)\r\n- <message>\r\n": the head exactly, one message line.
void expectreport(const std::string& err, std::string_view head) {
  const std::string want = "\r\nrun-time error " + std::string(head) + "\r\n- ";
  ASSERT_EQ(err.substr(0, std::min(err.size(), want.size())), want) << err;
  const std::string message = err.substr(want.size());
  ASSERT_GE(message.size(), 3u) << err;
  EXPECT_EQ(message.find("\r\n"), message.size() - 2) << err;
}

bool endswith(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// The run's report R.OUT is on disk whole when it was written, and absent otherwise.
void expectreportfile(const fs::path& dir, bool written, const std::string& clean) {
  if (written) {
    EXPECT_EQ(e2e::slurp(dir / "R.OUT"), clean);
  } else {
    EXPECT_FALSE(fs::exists(dir / "R.OUT"));
  }
}

// At most 2 GiB for the program: an address-space limit, or for a sanitized build (which
// reserves far more address space than it uses) the sanitizer's own limit on its memory.
void boundmemory(const std::string& bin) {
  const bool sanitized = e2e::slurp(bin).find("__asan_init") != std::string::npos;
  if (sanitized) {
    const char* old = std::getenv("ASAN_OPTIONS");
    std::string options = old != nullptr ? std::string(old) + ":" : std::string();
    ::setenv("ASAN_OPTIONS", (options + "hard_rss_limit_mb=2048").c_str(), 1);
  } else {
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
  }
}

// The program as a process whose standard input the test writes (and may close) while it reads
// the console output, so that a fault can strike while the program waits for an answer.
class Running {
 public:
  enum class Input { pipe, not_open, endless };
  enum class Output { pipe, full_device };
  enum class Memory { unbounded, bounded };

  Running(const fs::path& dir, Input input = Input::pipe, Output output = Output::pipe,
          Memory memory = Memory::unbounded) {
    // Answers sent to a program that has ended must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe(in) != 0 || ::pipe(out) != 0) ADD_FAILURE() << "pipe";
    err_path_ = dir.parent_path() / (dir.filename().string() + ".stderr");
    const std::string bin = e2e::binary();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int full = output == Output::full_device ? ::open("/dev/full", O_WRONLY) : -1;
      ::dup2(output == Output::full_device ? full : out[1], 1);
      ::dup2(err, 2);
      if (input == Input::pipe) {
        ::dup2(in[0], 0);
      } else if (input == Input::endless) {
        ::dup2(::open("/dev/zero", O_RDONLY), 0);
      } else {
        ::close(0);
      }
      for (int fd : {in[0], in[1], out[0], out[1], err, full}) {
        if (fd > 2) ::close(fd);
      }
      if (memory == Memory::bounded) boundmemory(bin);
      // As from a shell: the test itself ignores SIGPIPE, the program must not inherit that.
      ::signal(SIGPIPE, SIG_DFL);
      ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_program_ = in[1];
    from_program_ = out[0];
    if (input != Input::pipe) closeinput();
  }

  ~Running() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closeinput();
    if (from_program_ >= 0) ::close(from_program_);
    std::error_code ec;
    fs::remove(err_path_, ec);
  }

  void send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(to_program_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The reader of the console output goes away (a pager quit, a closed terminal window).
  void closeoutput() {
    if (from_program_ >= 0) ::close(from_program_);
    from_program_ = -1;
  }

  void closeinput() {
    if (to_program_ >= 0) ::close(to_program_);
    to_program_ = -1;
  }

  // Waits until the console output ends with `tail` (the program then waits for an answer).
  bool waitfor(std::string_view tail) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!endswith(out, tail)) {
      if (std::chrono::steady_clock::now() > deadline || !drain(100)) return endswith(out, tail);
    }
    return true;
  }

  // Waits until the program is blocked in its read of standard input.
  bool waitforread() { return test_support::waitforread(pid_); }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status, 128 + the signal that killed it, or -1 when it did not end in time.
  int finish() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int st = 0;
    for (;;) {
      drain(10);
      if (::waitpid(pid_, &st, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        status_ = -1;
        return status_;
      }
    }
    while (drain(0)) {
    }
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    err = e2e::slurp(err_path_);
    return status_;
  }

  std::string out;
  std::string err;

 private:
  // Reads what the program has written; false once its output is closed.
  bool drain(int timeout_ms) {
    if (from_program_ < 0) return false;
    pollfd p{from_program_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(from_program_, buf, sizeof buf);
    if (n <= 0) {
      ::close(from_program_);
      from_program_ = -1;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int to_program_ = -1;
  int from_program_ = -1;
  fs::path err_path_;
};

TEST(ReportFault, FullDeviceEndsTheRunWithDiskFull) {
  const std::string clean = cleanreport();
  // The report outgrows the buffer, so the write fails while the report is written.
  ASSERT_GT(clean.size(), 1024u);
  e2e::Scratch s;
  putdataset(s.dir);
  fs::create_symlink("/dev/full", s.dir / "FULL.OUT");
  const e2e::Outcome o = e2e::runin(s.dir, "S.TVA\nFULL.OUT\nn\n1\nn\n");
  EXPECT_EQ(o.status, 1);
  expectreport(o.err, "F6422: WRITE(FULL.OUT)");
  EXPECT_NE(o.out.find("Save file FULL.OUT         for output\r\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(repeat_prompt), std::string::npos)
      << "the run went on after the failed write";
}

TEST(ReportFault, EarlierReportStaysCompleteWhenTheNextGoesToFullDevice) {
  const std::string clean = cleanreport();
  e2e::Scratch s;
  putdataset(s.dir);
  fs::create_symlink("/dev/full", s.dir / "FULL.OUT");
  const e2e::Outcome o = e2e::runin(s.dir, std::string(one_set) + "y\nS.TVA\nFULL.OUT\nn\n1\nn\n");
  EXPECT_EQ(o.status, 1);
  expectreport(o.err, "F6422: WRITE(FULL.OUT)");
  // Opening the second report closed the first, written out whole.
  EXPECT_EQ(e2e::slurp(s.dir / "R.OUT"), clean);
}

TEST(ConsoleFault, FullDeviceOnStandardOutputEndsTheRunWithDiskFull) {
  e2e::Scratch s;
  putdataset(s.dir);
  Running p(s.dir, Running::Input::pipe, Running::Output::full_device);
  p.send(std::string(one_set) + "n\n");
  p.closeinput();
  EXPECT_EQ(p.finish(), 1);
  expectreport(p.err, "F6422: WRITE(CON)");
  // The banner's first line fails: nothing was asked, nothing opened.
  EXPECT_FALSE(fs::exists(s.dir / "R.OUT"));
}

// Found by the fault tests: with its console output gone, the program was killed by SIGPIPE at
// its next console line, and the report lines still in the buffer were lost (a report cut in
// the middle of a line). A failed console write must end the run with the numbered report.
TEST(ConsoleFault, OutputClosedWhileTheRunGoesOnKeepsTheReport) {
  const std::string clean = cleanreport();
  e2e::Scratch s;
  putdataset(s.dir);
  Running p(s.dir);
  p.send(one_set);
  ASSERT_TRUE(p.waitfor(repeat_prompt)) << p.out;
  p.closeoutput();
  p.send("y\nS.TVA\nR.OUT\nn\n1\nn\n");
  p.closeinput();
  EXPECT_EQ(p.finish(), 1);
  expectreport(p.err, "F6421: WRITE(CON)");
  EXPECT_EQ(e2e::slurp(s.dir / "R.OUT"), clean);
}

TEST(OpenFault, NamesThatOpenNothingEndWithIoError) {
  struct Case {
    const char* what;
    const char* folder;  // made in the working folder before the run, or nullptr
    const char* answers;
    const char* last_prompt;  // the console line before " File I/O Error"
    bool asks_report_name;
  };
  const Case cases[] = {
      {"data set name that is a folder", "SETS.TVA", "SETS.TVA\n", "Default: TORVA.TVA\r\n", false},
      {"default data set name that is a folder", "TORVA.TVA", "\n", "Default: TORVA.TVA\r\n",
       false},
      {"report in a folder that does not exist", nullptr, "S.TVA\nnofolder/R.OUT\nn\n1\n",
       "Input 1 or 2 \r\n", true},
      {"report name that is a folder", "R.OUT", "S.TVA\nR.OUT\nn\n1\n", "Input 1 or 2 \r\n", true},
      {"report name that is a folder, known corrections", "R.OUT", "S.TVA\nR.OUT\ny\n0 0 0\n0 0\n",
       " Input Specimen Thickness (mm) & Divergence Slit (Deg)\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    putdataset(s.dir);
    if (c.folder != nullptr) fs::create_directory(s.dir / c.folder);
    const auto before = e2e::tree(s.dir);
    const e2e::Outcome o = e2e::runin(s.dir, c.answers);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(endswith(o.out, std::string(c.last_prompt) + std::string(io_failure))) << o.out;
    EXPECT_EQ(o.out.find("Output Data Filename") != std::string::npos, c.asks_report_name);
    EXPECT_EQ(o.out.find("Save file"), std::string::npos);
    EXPECT_EQ(e2e::tree(s.dir), before) << "a failed open left something behind";
  }
}

TEST(DataSetFault, FileGoneBeforeTheNextDataSetEndsWithIoError) {
  struct Case {
    const char* what;
    bool folder_in_its_place;
  };
  const Case cases[] = {
      {"removed", false},
      {"replaced by a folder of the same name", true},
  };
  const std::string clean = cleanreport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    putdataset(s.dir);
    Running p(s.dir);
    p.send(one_set);
    ASSERT_TRUE(p.waitfor(repeat_prompt)) << p.out;
    fs::remove(s.dir / "S.TVA");
    if (c.folder_in_its_place) fs::create_directory(s.dir / "S.TVA");
    // Still connected to the file that was there: the name now denotes another or none.
    p.send("y\nS.TVA\nR.OUT\nn\n1\nn\n");
    p.closeinput();
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.err, "");
    EXPECT_TRUE(endswith(p.out, std::string(repeat_prompt) +
                                    "Input Data Filename (Extension must be .TVA)\r\n" +
                                    std::string(name_prompt) + std::string(io_failure)))
        << p.out;
    EXPECT_EQ(e2e::slurp(s.dir / "R.OUT"), clean);
  }
}

// Found by fuzzing whole runs: Miller indices whose squares or their sum pass 2^31 overflowed
// the index products. A line (s h, s k, s l) of a cubic cell of edge s a is the line (h k l) of
// the cell a, so with s a power of two (exact scaling of every product) the fit and every column
// of the d-spacing table after the indices are the same, digit for digit.
TEST(DataSetFault, IndexProductsBeyond32BitsGiveTheLinesOfTheScaledCell) {
  struct Case {
    int scale;
    const char* edge;  // 5.64 times the scale, as typed
  };
  const Case cases[] = {
      {1, "5.64"},
      {128, "721.92"},       // products still small
      {32768, "184811.52"},  // 3 * 32768^2 > 2^31
      {65536, "369623.04"},  // 65536^2 = 2^32
  };
  // separate calculation (python3): each two-theta above for a = 5.6402
  const int lines[][3] = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2},
                          {4, 0, 0}, {3, 3, 1}, {4, 2, 0}, {4, 2, 2}};
  const char* const angles[] = {"27.365", "31.702", "45.446", "53.866", "56.470",
                                "66.224", "73.067", "75.289", "83.988"};
  // The fit and the table without the indices (a table line is a blank, 3I3 and then the rest).
  auto comparable = [](const std::string& report) {
    std::string kept;
    bool table = false;
    for (const std::string& line : e2e::lines(report)) {
      if (line.rfind("  Freedom", 0) == 0 || line.rfind("  Refined Parameters", 0) == 0 ||
          line.rfind("    -", 0) == 0 || line.rfind("     ", 0) == 0) {
        if (!table) kept += line;
      }
      if (table && line.size() > 10) kept += line.substr(10);
      if (line.rfind("   h  k  l", 0) == 0) table = true;
    }
    return kept;
  };
  std::string unscaled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    std::string data = std::string("Halite with scaled indices\n1.54056 185.0\n7\n") + c.edge +
                       " " + c.edge + " " + c.edge + " 90 90 90\n";
    for (std::size_t i = 0; i < std::size(lines); ++i) {
      for (int j = 0; j < 3; ++j)
        data += std::to_string(static_cast<long long>(lines[i][j]) * c.scale) + " ";
      data += std::string(angles[i]) + " 1\n";
    }
    e2e::Scratch s;
    e2e::put(s.dir / "S.TVA", data);
    // The cell alone: user-defined mode with no error term.
    const e2e::Outcome o = e2e::runin(s.dir, "S.TVA\nR.OUT\nn\n2\nn\nn\nn\nn\nn\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string kept = comparable(e2e::slurp(s.dir / "R.OUT"));
    if (c.scale == 1) {
      unscaled = kept;
      ASSERT_FALSE(unscaled.empty());
    } else {
      EXPECT_EQ(kept, unscaled);
    }
  }
}

// An absurd wavelength: every observed Q underflows, so no added term lowers the chi-square and
// the selection is unstable; the cell alone still comes out (its coefficient rounds to a tiny
// positive value), and then lambda^2/4 of the error-term values overflows. The stability lines
// were written before that final step, so the report on disk ends with them.
TEST(DataSetFault, StabilityLinesAreOnDiskWhenTheFinalStepTraps) {
  e2e::Scratch s;
  e2e::put(s.dir / "S.TVA",
           "Absurd wavelength\n1.5405929D+160 240.0\n7\n9.312904 9.312904 9.312904 90.0 90.0 90.0\n"
           "1 1 2 27.201 0.0\n2 1 1 27.198 0.0\n2 1 2 33.477 0.0\n1 3 1 37.140 0.0\n"
           "1 3 2 42.100 0.0\n");
  const e2e::Outcome o = e2e::runin(s.dir, std::string(one_set) + "n\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
  const std::string tail =
      " Trial  Cell  Dimensions\r\n"
      " -----------------------\r\n"
      " a     =  9.312904 A,    b    =  9.312904 A,    c     =     9.312904 A,\r\n"
      " Alpha =  90.0000 Deg.,  Beta =  90.0000 Deg.,  Gamma =  90.0000 Deg.\r\n"
      " BAD DATA OR LATTICE? REFINEMENT NOT STABLE! \r\n"
      " NO SYSTEMATIC-ERROR FACTORS REFINED.\r\n";
  EXPECT_TRUE(endswith(e2e::slurp(s.dir / "R.OUT"), tail)) << e2e::slurp(s.dir / "R.OUT");
}

// Found by the fault tests: a data set name that leads to an endless stream without a line end
// (here /dev/zero through a link) made the check read of the first line grow without bound
// until the allocation failed: an uncaught std::bad_alloc and status 134. However long a line
// may be, the run must end as the program chooses.
TEST(DataSetFault, EndlessFirstLineEndsAsTheProgramChooses) {
  struct Case {
    const char* what;
    Running::Input input;
    const char* unit;  // the read that meets the endless line
  };
  const Case cases[] = {
      {"data set file", Running::Input::pipe, "Z.TVA"},
      {"standard input", Running::Input::endless, "CON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    fs::create_symlink("/dev/zero", s.dir / "Z.TVA");
    Running p(s.dir, c.input, Running::Output::pipe, Running::Memory::bounded);
    if (c.input == Running::Input::pipe) {
      p.send("Z.TVA\nR.OUT\nn\n1\nn\n");
      p.closeinput();
    }
    const int status = p.finish();
    if (status == 0) {
      // The check read's error branch: the first line cannot be read.
      EXPECT_TRUE(endswith(p.out, std::string(name_prompt) + std::string(io_failure))) << p.out;
      EXPECT_EQ(p.err, "");
    } else {
      // A read condition of the program's own choice, on that unit.
      EXPECT_EQ(status, 1) << p.err;
      EXPECT_EQ(p.err.rfind("\r\nrun-time error F", 0), 0u) << p.err;
      EXPECT_NE(p.err.find(std::string(": READ(") + c.unit + ")\r\n- "), std::string::npos)
          << p.err;
    }
  }
}

TEST(InputFault, EndOfAnswersAtEachQuestionEndsWith6501) {
  struct Case {
    const char* what;
    const char* answers;      // sent before standard input is closed
    const char* last_prompt;  // the question that found no answer
    bool report_written;
  };
  const Case cases[] = {
      {"data set name", "", "Default: TORVA.TVA\r\n", false},
      {"report name", "S.TVA\n", "Default: TORVA.OUT\r\n", false},
      {"known corrections yes/no", "S.TVA\nR.OUT\n", " (Yes=Y,No=N)\r\n", false},
      {"an empty line is no free-form answer", "S.TVA\nR.OUT\n\n", " (Yes=Y,No=N)\r\n", false},
      {"three correction values", "S.TVA\nR.OUT\ny\n",
       " Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) \r\n", false},
      {"two of three correction values", "S.TVA\nR.OUT\ny\n0 0\n",
       " Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) \r\n", false},
      {"thickness and slit", "S.TVA\nR.OUT\ny\n0 0 0\n",
       " Input Specimen Thickness (mm) & Divergence Slit (Deg)\r\n", false},
      {"refinement mode", "S.TVA\nR.OUT\nn\n", "Input 1 or 2 \r\n", false},
      {"zero shift yes/no", "S.TVA\nR.OUT\nn\n2\n", " Refine Zero-shift Error (Yes=Y, No=N)\r\n",
       false},
      {"displacement yes/no", "S.TVA\nR.OUT\nn\n2\nn\n",
       "Refine Specimen Displacement Error (Yes=Y, No=N)\r\n", false},
      {"transparency yes/no", "S.TVA\nR.OUT\nn\n2\nn\nn\n",
       "Refine Specimen Transparency Error (Yes=Y, No=N)\r\n", false},
      {"flat specimen yes/no", "S.TVA\nR.OUT\nn\n2\nn\nn\nn\n",
       "Refine Flat-specimen error (Yes=Y, No=N)\r\n", false},
      {"repeat question", "S.TVA\nR.OUT\nn\n1\n",
       "Do you want to refine another data set? (Yes=Y, No=N)\r\n", true},
      {"repeat question, last answer without a line end", "S.TVA\nR.OUT\nn\n1",
       "Do you want to refine another data set? (Yes=Y, No=N)\r\n", true},
      {"second data set name", "S.TVA\nR.OUT\nn\n1\ny\n", "Default: TORVA.TVA\r\n", true},
      {"second refinement mode, same report", "S.TVA\nR.OUT\nn\n1\ny\nS.TVA\nR.OUT\nn\n",
       "Input 1 or 2 \r\n", true},
  };
  const std::string clean = cleanreport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    putdataset(s.dir);
    Running p(s.dir);
    p.send(c.answers);
    p.closeinput();
    EXPECT_EQ(p.finish(), 1);
    expectreport(p.err, "F6501: READ(CON)");
    EXPECT_TRUE(endswith(p.out, c.last_prompt)) << p.out;
    expectreportfile(s.dir, c.report_written, clean);
  }
}

TEST(InputFault, StandardInputNotOpenEndsWith6501AtTheFirstQuestion) {
  e2e::Scratch s;
  putdataset(s.dir);
  Running p(s.dir, Running::Input::not_open);
  EXPECT_EQ(p.finish(), 1);
  expectreport(p.err, "F6501: READ(CON)");
  EXPECT_TRUE(endswith(p.out, name_prompt)) << p.out;
}

TEST(SignalFault, SignalWhileWaitingKeepsTheReportWrittenSoFar) {
  struct Case {
    const char* what;
    int sig;
    int status;
    const char* answers;  // sent before the signal
    const char* prompt;   // the program waits after this console line
    bool report_written;
  };
  const Case cases[] = {
      {"SIGINT at the first question", SIGINT, 130, "", "Default: TORVA.TVA\r\n", false},
      {"SIGTERM at the first question", SIGTERM, 143, "", "Default: TORVA.TVA\r\n", false},
      {"SIGINT at the repeat question", SIGINT, 130, "S.TVA\nR.OUT\nn\n1\n",
       "Do you want to refine another data set? (Yes=Y, No=N)\r\n", true},
      {"SIGTERM at the repeat question", SIGTERM, 143, "S.TVA\nR.OUT\nn\n1\n",
       "Do you want to refine another data set? (Yes=Y, No=N)\r\n", true},
      {"SIGINT at the second data set's corrections question", SIGINT, 130,
       "S.TVA\nR.OUT\nn\n1\ny\nS.TVA\nR.OUT\n", " (Yes=Y,No=N)\r\n", true},
      {"SIGTERM at the second data set's mode question", SIGTERM, 143,
       "S.TVA\nR.OUT\nn\n1\ny\nS.TVA\nR.OUT\nn\n", "Input 1 or 2 \r\n", true},
  };
  const std::string clean = cleanreport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Scratch s;
    putdataset(s.dir);
    Running p(s.dir);
    p.send(c.answers);
    ASSERT_TRUE(p.waitfor(c.prompt)) << p.out;
    EXPECT_TRUE(p.waitforread()) << "never blocked in the read of the answer";
    p.signal(c.sig);
    EXPECT_EQ(p.finish(), c.status);
    EXPECT_EQ(p.err, "");
    EXPECT_TRUE(endswith(p.out, c.prompt)) << p.out;
    expectreportfile(s.dir, c.report_written, clean);
  }
}

}  // namespace
