// The program at an interactive console: standard input and output on a pseudo-terminal. The
// terminal is raw (no echo, no line-end translation), so the bytes seen are the program's own,
// and each answer is typed only once its prompt stands complete with its line end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

class Terminal {
 public:
  explicit Terminal(const fs::path& dir) {
    termios raw{};
    ::cfmakeraw(&raw);
    pid_ = ::forkpty(&master_, nullptr, &raw, nullptr);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const std::string bin = e2e::binary();
      ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads until the output so far ends with `tail` (true) or the program ends or 10 s pass.
  bool waitfor(const std::string& tail) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(out_.size() >= tail.size() &&
             out_.compare(out_.size() - tail.size(), tail.size(), tail) == 0)) {
      if (!readsome(deadline)) return false;
    }
    return true;
  }

  void type(const std::string& line) {
    const std::string bytes = line + "\n";
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything up to the end of the program, and its exit status.
  int finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readsome(deadline)) {
    }
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

  const std::string& out() const { return out_; }

 private:
  bool readsome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the program has ended
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_;
};

void hexset(const e2e::Scratch& s) {
  fs::copy_file(e2e::datadir() / "reports" / "hex-auto.TVA", s.dir / "TORVA.TVA");
}

// The same run typed at a terminal and piped from a file: every prompt is complete before the
// program waits, and the console bytes and the report are the same.
TEST(InteractiveConsole, WholeRunAsTyped) {
  struct Step {
    const char* prompt;
    const char* answer;
  };
  const Step steps[] = {
      {"Default: TORVA.TVA\r\n", ""},
      {"Default: TORVA.OUT\r\n", "typed"},
      {" (Yes=Y,No=N)\r\n", "n"},
      {"Input 1 or 2 \r\n", "2"},
      {" Refine Zero-shift Error (Yes=Y, No=N)\r\n", "y"},
      {"Refine Specimen Displacement Error (Yes=Y, No=N)\r\n", "yes"},
      {"Refine Specimen Transparency Error (Yes=Y, No=N)\r\n", " y"},
      {"Refine Flat-specimen error (Yes=Y, No=N)\r\n", ""},
      {"Do you want to refine another data set? (Yes=Y, No=N)\r\n", "y"},
      {"Default: TORVA.TVA\r\n", ""},
      {"Default: TORVA.OUT\r\n", "typed"},
      {" (Yes=Y,No=N)\r\n", "y"},
      {" Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) \r\n", "0.01, 0.15, 3"},
      {" Input Specimen Thickness (mm) & Divergence Slit (Deg)\r\n", "10 0"},
      {"Do you want to refine another data set? (Yes=Y, No=N)\r\n", "N"},
  };
  e2e::Scratch typed_dir;
  hexset(typed_dir);
  Terminal t(typed_dir.dir);
  ASSERT_TRUE(t.started());
  std::string piped;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.prompt);
    ASSERT_TRUE(t.waitfor(s.prompt)) << t.out();
    t.type(s.answer);
    piped += std::string(s.answer) + "\n";
  }
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(t.out().substr(t.out().size() - 28), "Stop - Program terminated.\r\n");

  e2e::Scratch piped_dir;
  hexset(piped_dir);
  const e2e::Outcome p = e2e::runin(piped_dir.dir, piped);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(e2e::maskcredits(t.out()), e2e::maskcredits(p.out));
  EXPECT_EQ(e2e::slurp(typed_dir.dir / "typed.out"), e2e::slurp(piped_dir.dir / "typed.out"));
  // two reports in the one file, the second one a known-corrections report
  EXPECT_NE(e2e::slurp(typed_dir.dir / "typed.out").find("CORRECTED INPUT FILE"),
            std::string::npos);
}

// Two rules that hold only at a terminal: a typed line that ends in Ctrl-Z ends the input, and a
// line of more than 130 characters cannot be taken.
TEST(InteractiveConsole, EndOfInputAndOverlongLines) {
  struct Case {
    std::string line;
    int status;
    const char* want;
  };
  const Case cases[] = {
      {"\x1a", 1, "run-time error F6501: READ(CON)\r\n"},
      {"abc\x1a", 1, "run-time error F6501: READ(CON)\r\n"},
      {std::string(131, 'x'), 1, "run-time error F6407: READ(CON)\r\n"},
      {std::string(130, 'x'), 0, " File I/O Error\r\n"},  // taken, cut to 16: no such file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    e2e::Scratch s;
    hexset(s);
    Terminal t(s.dir);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitfor("Default: TORVA.TVA\r\n"));
    t.type(c.line);
    EXPECT_EQ(t.finish(), c.status);
    EXPECT_NE(t.out().find(c.want), std::string::npos) << t.out();
  }
}

// Piped, the same Ctrl-Z line is only an odd file name.
TEST(InteractiveConsole, CtrlZIsAFileNameWhenPiped) {
  e2e::Scratch s;
  hexset(s);
  const e2e::Outcome got = e2e::runin(s.dir, "\x1a\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_NE(got.out.find("Default: TORVA.TVA\r\n File I/O Error\r\n"), std::string::npos);
}

}  // namespace
