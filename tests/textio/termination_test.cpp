// The ends of a run: stop, run-time error and math error reports, trapped arithmetic, signals;
// the pause; and the checked elementary functions.
#include "textio/termination.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "read_wait.h"
#include "textio/child_process.h"
#include "textio/files.h"
#include "textio/free_input.h"
#include "textio/units.h"

namespace {

using textio_test::runchild;
using textio_test::runpty;
using textio_test::slurp;
using textio_test::spit;
using textio_test::TempDir;

constexpr double pi = 3.14159265358979323846;

// Opens the report in `dir`, writes two lines into its buffer and one console line: what every
// end of the run must keep.
void writesomething(const TempDir& dir) {
  // A failed open ends the child with 99, a status none of the tests expects, so a setup fault
  // cannot pass for the ending under test.
  if (!textio::openunit(textio::report_unit, dir.file("r.out"), textio::OpenStatus::unknown)) {
    ::_exit(99);
  }
  // The leading blank belongs to the record. The file keeps it, so kept_report starts with a
  // blank, while the console takes it as carriage control and shows " shown" as "shown".
  textio::filerecord(textio::report_unit, " first line");
  textio::filerecord(textio::report_unit, " second line");
  textio::putrecord(textio::console_out, " shown");
}

// Compared with the whole file, so a lost line, a line written twice or a leftover of older
// content fails the test.
const char* const kept_report = " first line\r\n second line\r\n";

TEST(Stop, MessageAndStatusZero) {
  TempDir dir;
  auto r = runchild([&] {
    writesomething(dir);
    textio::stoprun();
  });
  EXPECT_EQ(r.out, "shown\r\nStop - Program terminated.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The child does not close the unit itself, so the buffered lines must be written out by the
  // stop.
  EXPECT_EQ(slurp(dir.file("r.out")), kept_report);
}

TEST(Stop, OwedLineEndComesFirstOnATerminal) {
  auto r = runpty(
      [] {
        // On a terminal the line end after a record is held back, leaving the cursor behind the
        // prompt. The stop has to supply it first, or its message would continue the prompt's
        // line.
        textio::putrecord(textio::console_out, " Another? ");
        textio::stoprun();
      },
      "", "");
  EXPECT_EQ(r.out, "Another? \r\nStop - Program terminated.\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RunError, ReportOnStandardErrorAndStatusOne) {
  struct Case {
    int number;
    textio::Operation op;
    int unit;
    const char* want;
  };
  const Case cases[] = {
      {6101, textio::Operation::read, textio::console_in,
       "\r\nrun-time error F6101: READ(CON)\r\n- invalid integer\r\n"},
      {6501, textio::Operation::read, textio::dataset_unit,
       "\r\nrun-time error F6501: READ(TORVA.TVA)\r\n- end of file\r\n"},
      {6422, textio::Operation::write, textio::report_unit,
       "\r\nrun-time error F6422: WRITE("
       "/REPORT"
       ")\r\n- disk full\r\n"},
      {6421, textio::Operation::write, textio::console_out,
       "\r\nrun-time error F6421: WRITE(CON)\r\n- write refused\r\n"},
      {6000, textio::Operation::read, textio::console_in,  // a number without a message
       "\r\nrun-time error F6000: READ(CON)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TempDir dir;
    spit(dir.file("TORVA.TVA"), "title\n");
    std::string want = c.want;
    // The report unit's path is known only once the temporary directory exists, so the seven
    // characters of "/REPORT" hold its place in the table.
    if (auto at = want.find("/REPORT"); at != std::string::npos)
      want.replace(at, 7, dir.file("r.out"));
    auto r = runchild(
        [&] {
          // The name is padded with blanks here, yet the report must show READ(TORVA.TVA). It is
          // also relative, so it is found only with the child working in dir.path.
          if (!textio::openunit(textio::dataset_unit, " TORVA.TVA  ",
                                textio::OpenStatus::old_file)) {
            ::_exit(98);
          }
          writesomething(dir);
          textio::runerror(static_cast<textio::Condition>(c.number), c.op, c.unit);
        },
        "", dir.path);
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "shown\r\n");
    EXPECT_EQ(slurp(dir.file("r.out")), kept_report);
  }
}

TEST(RunError, OnATerminalTheOwedLineEndFollowsTheReport) {
  auto r = runpty(
      [] {
        // The report opens with its own line end, which already finishes the line "A". The one
        // still owed then comes last, hence the two line ends at the close of the expected text.
        textio::putrecord(textio::console_out, " A");
        textio::runerror(textio::Condition::bad_integer, textio::Operation::read,
                         textio::console_in);
      },
      "", "");
  EXPECT_EQ(r.out, "A\r\nrun-time error F6101: READ(CON)\r\n- invalid integer\r\n\r\n");
  EXPECT_EQ(r.status, 1);
}

struct MathCase {
  const char* what;
  std::function<double()> f;
  const char* want;  // the message line
};

// Volatile keeps the compiler from working out the operations below in advance; they must run in
// the child to set off a trap.
volatile double zero = 0.0;
volatile double huge = DBL_MAX;

TEST(Traps, TrappedArithmeticEndsTheRunWithItsReport) {
  const MathCase cases[] = {
      {"1/0", [] { return 1.0 / zero; }, "M6103: MATH\r\n- floating-point error: divide by zero"},
      {"0/0", [] { return zero / zero; }, "M6101: MATH\r\n- floating-point error: invalid"},
      {"sqrt(-1) unchecked", [] { return std::sqrt(zero - 1); },
       "M6101: MATH\r\n- floating-point error: invalid"},
      {"DBL_MAX*10", [] { return huge * 10; }, "M6104: MATH\r\n- floating-point error: overflow"},
  };
  for (const MathCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto r = runchild([&] {
      // Must come before c.f(): without the traps 1/0 would just give infinity and the child would
      // go on to _exit(97).
      textio::installtraps();
      writesomething(dir);
      volatile double v = c.f();
      (void)v;
      ::_exit(97);
    });
    EXPECT_EQ(r.err, std::string("\r\nrun-time error ") + c.want + "\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "shown\r\n");
    EXPECT_EQ(slurp(dir.file("r.out")), kept_report);  // written out by the handler
  }
}

TEST(Traps, UnderflowIsNotTrapped) {
  auto r = runchild([] {
    textio::installtraps();
    // DBL_MIN squared is about 5e-616, far below the smallest denormal of about 4.9e-324, so the
    // product rounds to 0.
    volatile double tiny = DBL_MIN;
    volatile double v = tiny * tiny;  // underflows to 0
    if (v != 0) ::_exit(3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Traps, OnATerminalTheOwedLineEndFollowsTheReport) {
  auto r = runpty(
      [] {
        textio::installtraps();
        textio::putrecord(textio::console_out, " A");
        volatile double v = 1.0 / zero;
        (void)v;
      },
      "", "");
  EXPECT_EQ(r.out,
            "A\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n\r\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Signals, InterruptWhileWaitingKeepsTheReport) {
  struct Case {
    int sig;
    int status;
  };
  // The statuses are 128 plus the signal number: 128 + 15 for SIGTERM, 128 + 2 for SIGINT.
  const Case cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    TempDir dir;
    // The new report takes 27 bytes, so if the old content were merely overwritten, 4973 dashes
    // would remain behind it.
    spit(dir.file("r.out"), std::string(5000, '-'));  // an older, longer report
    // The parent holds in[1] open, unwritten, until the child has ended. Closed sooner, it would
    // give the child an end of file instead of a wait.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // Empties the stdio buffers before the fork, so the child inherits no pending output that
    // could appear twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      textio::setconsole(0, 1);
      textio::installtraps();
      writesomething(dir);
      std::string holder(1, ' ');
      textio::readtext(textio::console_in, holder);  // nobody ever types
      ::_exit(97);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string seen;
    char buf[64];
    // "shown" is the last thing writesomething writes, so once it arrives both report lines have
    // been handed over. A read may bring just part of it, hence the gathering in seen; the loop
    // also ends if the child dies early.
    while (seen.find("shown\r\n") == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    // Into the read of the answer, so the signal interrupts the wait and not what comes before it.
    EXPECT_TRUE(test_support::waitforread(pid)) << "never blocked in its read";
    ::kill(pid, c.sig);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ::close(in[1]);
    ::close(out[0]);
    EXPECT_EQ(textio_test::decode(wstatus), c.status);
    EXPECT_EQ(slurp(dir.file("r.out")), kept_report);
  }
}

TEST(Pause, RunsTheTypedLineAndGoesOn) {
  TempDir tools;
  const std::string echoargs = tools.file("echoargs");
  // The shell's printf repeats its format for each argument, so the brackets show where one
  // argument ends and the next begins.
  spit(echoargs, "#!/bin/sh\nprintf '[%s]' \"$@\"\n");
  ::chmod(echoargs.c_str(), 0755);
  // Four characters more than the limit. They must be dropped with their line, or the next read
  // would meet them instead of the 7.
  const std::string xs(130, 'x');
  struct Case {
    const char* what;
    std::string comspec;  // empty: not set
    std::string input;
    std::string command_output;
  };
  const Case cases[] = {
      {"an empty line continues at once", "", "\n7\n", ""},
      {"blanks only are an empty line", "", "  \t \n7\n", ""},
      {"without COMSPEC the shell runs it", "", "echo hi\n7\n", "hi\n"},
      {"COMSPEC gets /c and the line as one argument", echoargs, "echo 'q  q' \"x\" \t \n7\n",
       "[/c][echo 'q  q' \"x\"]"},
      {"at most 126 characters", echoargs, xs + "\n7\n", "[/c][" + xs.substr(0, 126) + "]"},
      {"a COMSPEC that cannot start", tools.file("missing"), "echo fallback\n7\n", "fallback\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = runchild(
        [&] {
          // Changed inside the child, so no case inherits the setting of another, and a COMSPEC in
          // the tester's own environment does not count.
          if (c.comspec.empty()) {
            ::unsetenv("COMSPEC");
          } else {
            ::setenv("COMSPEC", c.comspec.c_str(), 1);
          }
          textio::putrecord(textio::console_out, " A");
          textio::pauserun("no convergence in svdcmp");
          std::int32_t n = 0;
          // Gives 7 only if the pause took exactly one line and the command took none of the
          // remaining input.
          textio::readfree(textio::console_in, {n});  // the next answer is the next line
          textio::putrecord(textio::console_out, " B" + std::to_string(n));
        },
        c.input);
    EXPECT_EQ(r.out, "A\r\nno convergence in svdcmp\r\n" + c.command_output + "B7\r\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Pause, AtTheEndOfTheInputGoesOn) {
  auto r = runchild([] {
    // With no input the pause meets the end at once; unlike a read without branches, it must not
    // end the run with F6501.
    textio::pauserun("no convergence in svdcmp");
    textio::putrecord(textio::console_out, " after");
  });
  EXPECT_EQ(r.out, "no convergence in svdcmp\r\nafter\r\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
