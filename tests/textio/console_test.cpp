// The console: records with carriage control, the line ends of a redirected and of an interactive
// console (run under a pseudo-terminal), and typed lines.
#include "textio/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "textio/child_process.h"
#include "textio/files.h"
#include "textio/free_input.h"
#include "textio/termination.h"
#include "textio/units.h"

namespace {

using textio_test::runpty;
using textio_test::slurp;
using textio_test::spit;
using textio_test::TempDir;

// Redirected console on two files of a temporary folder.
class Redirected : public ::testing::Test {
 protected:
  // Gives a test that never calls attach itself a redirected console with empty input.
  void SetUp() override { attach(""); }
  void TearDown() override {
    // Puts the console back on the standard streams before its two descriptors are closed.
    textio::setconsole(0, 1);
    ::close(in_fd_);
    ::close(out_fd_);
  }
  // Can be called again within a test: it closes the previous pair, rewrites the input and
  // truncates the output, so each case reads from the start and sees only its own bytes.
  void attach(std::string_view input) {
    if (in_fd_ >= 0) {
      ::close(in_fd_);
      ::close(out_fd_);
    }
    spit(dir_.file("in"), input);
    in_fd_ = ::open(dir_.file("in").c_str(), O_RDONLY);
    out_fd_ = ::open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    textio::setconsole(in_fd_, out_fd_);
  }
  // Reads the file by its path, so it shows only what has really been written; records still held
  // in the process are absent.
  std::string output() { return slurp(dir_.file("out")); }

  TempDir dir_;
  int in_fd_ = -1;
  int out_fd_ = -1;
};

TEST_F(Redirected, EveryRecordEndsAtOnce) {
  struct Case {
    std::vector<std::string> records;
    const char* want;
  };
  const Case cases[] = {
      {{" Hello"}, "Hello\r\n"},  // the first character is carriage control
      {{" "}, "\r\n"},            // an empty line
      {{"  indented", "Xshown"}, " indented\r\nshown\r\n"},
      {{" a", " b", " c"}, "a\r\nb\r\nc\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    attach("");
    EXPECT_FALSE(textio::interactive());
    for (const std::string& r : c.records) {
      textio::putrecord(textio::console_out, r);
      // A redirected console puts the line end with the record, so none is owed. On a terminal it
      // would be left for later.
      EXPECT_FALSE(textio::lineendowed());
    }
    // With no line end owed, neither this call nor the next may add one; the comparison would show
    // a stray CR LF.
    textio::beforeconsoleread();
    textio::finishconsole();
    EXPECT_EQ(output(), c.want);
  }
}

TEST_F(Redirected, OutputWaitsForAReadAFileOperationOrTheEnd) {
  struct Case {
    const char* what;
    std::function<void()> action;
  };
  const std::string report = dir_.file("report");
  const Case cases[] = {
      {"a console read",
       [] {
         std::string line;
         textio::consoleline(line);
       }},
      {"opening a file",
       [&] { textio::openunit(textio::report_unit, report, textio::OpenStatus::unknown); }},
      {"closing the files", [] { textio::closeall(); }},
      {"the end of the run", [] { textio::finishconsole(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The typed line is there for the console read case; the other actions leave it unread.
    attach("typed\n");
    textio::putrecord(textio::console_out, " held");
    // Still empty after the record, which proves that the action below is what sends it out.
    EXPECT_EQ(output(), "");
    c.action();
    EXPECT_EQ(output(), "held\r\n");
  }
  textio::closeall();
}

TEST_F(Redirected, AFullHoldGoesOutWhole) {
  // The leading blank is carriage control, so each record puts out 99 characters and CR LF, 101
  // bytes.
  const std::string record = " " + std::string(99, 'x');
  std::string want;
  for (int i = 0; i < 200; ++i) {
    textio::putrecord(textio::console_out, record);
    want += record.substr(1) + "\r\n";
  }
  // 20,200 bytes: more than one hold's worth has gone out already, in order
  const std::string early = output();
  EXPECT_GT(early.size(), 0u);
  // Compared as a prefix, since a hold may be cut in the middle of a record.
  EXPECT_EQ(early, want.substr(0, early.size()));
  textio::finishconsole();
  EXPECT_EQ(output(), want);
}

// Each ending stops the process, so it runs in a forked child whose standard output is captured in
// a file.
TEST(HeldOutput, WrittenWhenTheRunEndsByAReportOrASignal) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int status;
  };
  const Case cases[] = {
      {"numbered report",
       [] {
         textio::runerror(textio::Condition::end_of_input, textio::Operation::read,
                          textio::console_in);
       },
       1},
      {"SIGTERM", [] { ::raise(SIGTERM); }, 128 + SIGTERM},
      {"floating-point trap",
       [] {
         // volatile keeps the division from being worked out at compile time, so that it happens,
         // and traps, in the running child.
         volatile double zero = 0;
         volatile double x = 1 / zero;
         (void)x;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = textio_test::runchild([&] {
      // Must come before the endings: without a handler SIGTERM would kill the child outright,
      // giving status 1015 from runchild in place of the expected exit status 143, and the held
      // records would be lost.
      textio::installtraps();
      textio::putrecord(textio::console_out, " A");
      textio::putrecord(textio::console_out, " B");
      c.end();
    });
    EXPECT_EQ(r.out, "A\r\nB\r\n");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(Redirected, LinesOfAnyLength) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::string long_line(500, '9');
  // An LF ends a line and what follows a CR up to it is dropped, so "a\rjunk\nb" gives a and b. A
  // lone LF is one empty line, not the end of input.
  const Case cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\rjunk\nb", {"a", "b"}},  // CR ends the characters; the last line needs no LF
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {long_line + "\nx\n", {long_line, "x"}},  // no limit of a typed line
      {"x\x1a\n", {"x\x1a"}},                   // Ctrl-Z means nothing here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    attach(c.input);
    std::string line;
    for (const std::string& want : c.lines) {
      ASSERT_EQ(textio::consoleline(line), textio::LineResult::line);
      EXPECT_EQ(line, want);
    }
    // Asked twice, because the end must be reported again on each later read.
    EXPECT_EQ(textio::consoleline(line), textio::LineResult::end);
    EXPECT_EQ(textio::consoleline(line), textio::LineResult::end);
  }
}

// On a terminal the line end of a record is held back until the next record or read needs it. The
// trace is A and the bar, CR LF before the wait, B7 straight after the typed line, CR LF before C,
// and a last CR LF at the end of the run.
TEST(Interactive, LineEndsAreWrittenLazily) {
  auto r = runpty(
      [] {
        // Status 50 tells a console wrongly taken as redirected from other failures.
        if (!textio::interactive()) ::_exit(50);
        textio::putrecord(textio::console_out, " A");  // the first record: nothing before it
        // This bar is also the marker runpty waits for before typing 7. Had A's line end been
        // written already, the bar would stand on the next line.
        textio::consolebytes("|");                     // its line end is still owed here
        std::int32_t n = 0;
        textio::readfree(textio::console_in, {n});  // owed line end before the wait
        textio::putrecord(textio::console_out, " B" + std::to_string(n));  // right after input
        textio::putrecord(textio::console_out, " C");  // after a record: its line end first
      },
      "|", "7\n");
  // The run's end gives C its line end.
  EXPECT_EQ(r.out, "A|\r\nB7\r\nC\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, PauseKeepsTheLineEndOwed) {
  auto r = runpty(
      [] {
        textio::putrecord(textio::console_out, " A");
        // After the typed line a line end is still written before B, unlike after readfree in the
        // test above. That gives the two CR LF in a row: the message's own and the owed one.
        textio::pauserun("no convergence in svdcmp");
        textio::putrecord(textio::console_out, " B");
      },
      "svdcmp\r\n", "\n");
  EXPECT_EQ(r.out, "A\r\nno convergence in svdcmp\r\n\r\nB\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, TypedLineLimitsAndCtrlZ) {
  struct Case {
    const char* what;
    std::string typed;
    const char* want;
    int status;
  };
  const std::string max_line(130, 'x');
  // In the two failing cases the first CR LF is the one owed to the question mark before the read,
  // and the second opens the report. The split literals keep the b after \x1a from being taken as
  // another hex digit.
  const Case cases[] = {
      {"130 characters fit", max_line + "\n", "?\r\n[xxxx]\r\n", 0},
      {"131 do not", max_line + "y\n",
       "?\r\n\r\nrun-time error F6407: READ(CON)\r\n- line too long\r\n", 1},
      {"Ctrl-Z at the end of a line ends the input", "ab\x1a\n",
       "?\r\n\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n", 1},
      {"Ctrl-Z inside a line is a character",
       "a\x1a"
       "b\n",
       "?\r\n[a\x1a"
       "b ]\r\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = runpty(
        [] {
          textio::putrecord(textio::console_out, " ?");
          // The holder's length sets how much is kept: 130 typed characters are cut to xxxx, and
          // the three of the last case are padded with a blank.
          std::string holder(4, ' ');
          textio::readtext(textio::console_in, holder);
          textio::putrecord(textio::console_out, " [" + holder + "]");
        },
        "?", c.typed);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Interactive, EndOfInputStaysEnded) {
  // After the Ctrl-Z line the console gives nothing more, even with lines typed after it.
  auto r = runpty(
      [] {
        textio::putrecord(textio::console_out, " ?");
        std::string holder(2, ' ');
        // With end set, readtext returns the end of input as an outcome; without it the run would
        // stop with the F6501 report, as in the test above.
        auto first = textio::readtext(textio::console_in, holder, {.end = true});
        auto second = textio::readtext(textio::console_in, holder, {.end = true});
        textio::putrecord(textio::console_out,
                          std::string(" ") + (first == textio::ReadOutcome::end ? "E" : "L") +
                              (second == textio::ReadOutcome::end ? "E" : "L"));
      },
      "?", "\x1a\nmore\n");
  // A second read that took the line "more" would give EL.
  EXPECT_EQ(r.out, "?\r\nEE\r\n");
}

TEST(Interactive, NeedsBothStreamsOnTheTerminal) {
  // Standard input on the terminal, standard output to a file: a redirected console.
  TempDir dir;
  const std::string file = dir.file("out");
  // The marker is empty because the output goes to the file and never reaches the terminal, so
  // runpty types z at once.
  auto r = runpty(
      [] {
        if (textio::interactive()) ::_exit(50);
        textio::putrecord(textio::console_out, " A");
        std::string holder(1, ' ');
        textio::readtext(textio::console_in, holder);
        textio::putrecord(textio::console_out, " B" + holder);
      },
      "", "z\n", file);
  EXPECT_EQ(r.status, 0);
  // Both line ends come with their records, as on a fully redirected console, though the input was
  // typed on a terminal.
  EXPECT_EQ(slurp(file), "A\r\nBz\r\n");
}

}  // namespace
