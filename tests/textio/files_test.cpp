// File connections: opening by status, same-file reconnection, the cut at the first write, the
// output buffer, rewind and reading lines, and the write failures.
#include "textio/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "textio/child_process.h"
#include "textio/termination.h"
#include "textio/units.h"

namespace {

using textio::OpenStatus;
using textio_test::runchild;
using textio_test::slurp;
using textio_test::spit;
using textio_test::TempDir;

constexpr int report = textio::report_unit;
constexpr int dataset = textio::dataset_unit;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class Files : public ::testing::Test {
 protected:
  void TearDown() override { textio::closeall(); }
  TempDir dir;
};

TEST_F(Files, SameFileKeepsPositionAndBufferedOutput) {
  struct Case {
    const char* what;
    std::string second;  // the name given to the second open
  };
  const std::string first = dir.file("r.out");
  const Case cases[] = {
      {"the same name", first},
      {"with blanks around", "   " + first + "  "},
      {"through ./", dir.path + "/./r.out"},
      {"through a hard link", dir.file("hard.out")},
      {"through a symbolic link", dir.file("soft.out")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(first.c_str());
    std::remove(dir.file("hard.out").c_str());
    std::remove(dir.file("soft.out").c_str());
    ASSERT_TRUE(textio::openunit(report, first, OpenStatus::unknown));
    ASSERT_EQ(::link(first.c_str(), dir.file("hard.out").c_str()), 0);
    ASSERT_EQ(::symlink(first.c_str(), dir.file("soft.out").c_str()), 0);
    textio::filerecord(report, "A");
    ASSERT_TRUE(textio::openunit(report, c.second, OpenStatus::unknown));
    // Nothing written out and nothing cut: the connection was not touched.
    EXPECT_EQ(slurp(first), "");
    EXPECT_EQ(textio::filename(report), first);
    textio::filerecord(report, "B");
    textio::closeall();
    EXPECT_EQ(slurp(first), "A\r\nB\r\n");
  }
}

TEST_F(Files, AnotherFileClosesTheOldAndConnectsTheNew) {
  const std::string r1 = dir.file("one.out"), r2 = dir.file("two.out");
  ASSERT_TRUE(textio::openunit(report, r1, OpenStatus::unknown));
  textio::filerecord(report, "first report");
  ASSERT_TRUE(textio::openunit(report, r2, OpenStatus::unknown));
  EXPECT_EQ(slurp(r1), "first report\r\n");  // complete on disk from this moment
  EXPECT_EQ(textio::filename(report), r2);
  textio::filerecord(report, "second report");
  textio::closeall();
  EXPECT_EQ(slurp(r1), "first report\r\n");
  EXPECT_EQ(slurp(r2), "second report\r\n");
}

TEST_F(Files, ReplacedFileUnderTheSameNameIsReadAfresh) {
  const std::string d = dir.file("data.tva");
  spit(d, "old first\nold second\n");
  std::string line;
  ASSERT_TRUE(textio::openunit(dataset, d, OpenStatus::old_file));
  ASSERT_EQ(textio::fileline(dataset, line), textio::LineResult::line);
  std::remove(d.c_str());
  spit(d, "new first\n");
  ASSERT_TRUE(textio::openunit(dataset, d, OpenStatus::old_file));  // another inode: reconnected
  ASSERT_EQ(textio::fileline(dataset, line), textio::LineResult::line);
  EXPECT_EQ(line, "new first");
  std::remove(d.c_str());
  EXPECT_FALSE(textio::openunit(dataset, d, OpenStatus::old_file));  // vanished: error branch
  EXPECT_FALSE(textio::connected(dataset));
}

TEST_F(Files, OpenByStatus) {
  ::mkdir(dir.file("folder").c_str(), 0755);
  spit(dir.file("there.tva"), "content\n");
  struct Case {
    const char* name;
    OpenStatus status;
    bool opens;
    bool exists_after;
  };
  const Case cases[] = {
      {"missing.tva", OpenStatus::old_file, false, false},
      {"missing.out", OpenStatus::unknown, true, true},  // created empty
      {"there.tva", OpenStatus::old_file, true, true},
      {"there.tva", OpenStatus::unknown, true, true},
      {"folder", OpenStatus::old_file, false, true},  // a directory is no file
      {"folder", OpenStatus::unknown, false, true},
      {"no-such-folder/r.out", OpenStatus::unknown, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    EXPECT_EQ(textio::openunit(report, "  " + path + " ", c.status), c.opens);
    EXPECT_EQ(textio::connected(report), c.opens);
    if (c.opens) {
      EXPECT_EQ(textio::filename(report), path);  // blanks removed
    }
    EXPECT_EQ(exists(path), c.exists_after);
    textio::closeall();
  }
  EXPECT_EQ(slurp(dir.file("missing.out")), "");
  EXPECT_EQ(slurp(dir.file("there.tva")), "content\n");  // opened, never written: unchanged
}

// Operations: "r" reads a line, "R" rewinds, "w<text>" writes a record; separated by ','.
std::string runops(const std::string& path, std::string_view ops) {
  if (!textio::openunit(report, path, OpenStatus::unknown)) return "open failed";
  std::string line;
  for (std::size_t start = 0; start <= ops.size();) {
    std::size_t comma = ops.find(',', start);
    if (comma == std::string_view::npos) comma = ops.size();
    std::string_view op = ops.substr(start, comma - start);
    if (op == "r") textio::fileline(report, line);
    if (op == "R") textio::rewindunit(report);
    if (!op.empty() && op[0] == 'w') textio::filerecord(report, op.substr(1));
    start = comma + 1;
  }
  textio::closeall();
  return slurp(path);
}

TEST_F(Files, CutAtTheFirstWriteAfterOpenReadOrRewind) {
  struct Case {
    const char* before;
    const char* ops;
    const char* after;
  };
  const Case cases[] = {
      {"an older and longer report\r\nline two\r\n", "wnew", "new\r\n"},
      {"an older report\r\n", "", "an older report\r\n"},  // never written: kept
      {"L1\nL2\nL3\n", "r", "L1\nL2\nL3\n"},               // read only: kept
      {"L1\nL2\nL3\n", "r,wX", "L1\nX\r\n"},               // cut where reading stopped
      {"L1\nL2\nL3\n", "r,r,R,wX", "X\r\n"},
      {"old\r\n", "wA,wB", "A\r\nB\r\n"},  // later writes append
      {"old\r\n", "wA,R,wB", "B\r\n"},
      {"old\r\n", "wA,R,r,wB", "A\r\nB\r\n"},
      {"", "w", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    const std::string path = dir.file("cut.out");
    spit(path, c.before);
    EXPECT_EQ(runops(path, c.ops), c.after);
  }
}

TEST_F(Files, BufferIsWrittenOutWhenFull) {
  const std::string path = dir.file("big.out");
  ASSERT_TRUE(textio::openunit(report, path, OpenStatus::unknown));
  textio::filerecord(report, std::string(1000, 'a'));  // 1002 bytes: still in the buffer
  EXPECT_EQ(slurp(path).size(), 0u);
  textio::filerecord(report, std::string(100, 'b'));  // 1104 bytes: one full buffer out
  EXPECT_EQ(slurp(path).size(), 1024u);
  textio::rewindunit(report);  // rewind writes out the rest
  EXPECT_EQ(slurp(path), std::string(1000, 'a') + "\r\n" + std::string(100, 'b') + "\r\n");
}

TEST_F(Files, ReadsLinesAndRewinds) {
  struct Case {
    const char* content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"L1\r\nL2\nL3", {"L1", "L2", "L3"}},  // CR LF, LF, and no line end at the last
      {"a\n\nb\r\n", {"a", "", "b"}},
      {"x\rhidden\ny\n", {"x", "y"}},  // CR ends a line's characters
      {"\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = dir.file("lines.tva");
    spit(path, c.content);
    ASSERT_TRUE(textio::openunit(dataset, path, OpenStatus::old_file));
    for (int pass = 0; pass < 2; ++pass) {
      std::string line;
      for (const std::string& want : c.lines) {
        ASSERT_EQ(textio::fileline(dataset, line), textio::LineResult::line);
        EXPECT_EQ(line, want);
      }
      EXPECT_EQ(textio::fileline(dataset, line), textio::LineResult::end);
      EXPECT_EQ(textio::fileline(dataset, line), textio::LineResult::end);
      textio::rewindunit(dataset);
    }
    textio::closeall();
  }
}

TEST_F(Files, LongLineIsOneLine) {
  const std::string long_line(10000, 'q');
  spit(dir.file("long.tva"), long_line + "\r\nnext\n");
  ASSERT_TRUE(textio::openunit(dataset, dir.file("long.tva"), OpenStatus::old_file));
  std::string line;
  ASSERT_EQ(textio::fileline(dataset, line), textio::LineResult::line);
  EXPECT_EQ(line, long_line);
  ASSERT_EQ(textio::fileline(dataset, line), textio::LineResult::line);
  EXPECT_EQ(line, "next");
}

// Found by the fault tests: an endless stream without a line end (a device such as /dev/zero
// named as the data set) grew the line until the allocation failed. Past the limit it is too long.
TEST_F(Files, LineBeyondTheLimitIsTooLong) {
  struct Case {
    std::size_t length;
    textio::LineResult want;
  };
  const Case cases[] = {
      {textio::max_line_length, textio::LineResult::line},
      {textio::max_line_length + 1, textio::LineResult::too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    spit(dir.file("wide.tva"), std::string(c.length, '7') + "\n1\n");
    ASSERT_TRUE(textio::openunit(dataset, dir.file("wide.tva"), OpenStatus::old_file));
    std::string line;
    EXPECT_EQ(textio::fileline(dataset, line), c.want);
    textio::closeall();
  }
}

TEST_F(Files, FailedWriteEndsTheRun) {
  struct Case {
    const char* name;
    std::size_t record_size;
    const char* stderr_text;
    const char* stdout_text;  // nullptr: when it fails is up to the system
  };
  const Case cases[] = {
      // written out only at the end of the run
      {"/dev/full", 10, "\r\nrun-time error F6422: WRITE(/dev/full)\r\n- disk full\r\n",
       "after\r\n"},
      // the buffer fills while writing
      {"/dev/full", 3000, "\r\nrun-time error F6422: WRITE(/dev/full)\r\n- disk full\r\n", ""},
      // a file that takes no writes, whoever asks
      {"/proc/self/cmdline", 10,
       "\r\nrun-time error F6421: WRITE(/proc/self/cmdline)\r\n- write refused\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.record_size));
    const std::string kept = dir.file("kept.out");
    auto r = runchild([&] {
      if (!textio::openunit(dataset, kept, OpenStatus::unknown)) ::_exit(99);
      textio::filerecord(dataset, "kept line");
      if (!textio::openunit(report, c.name, OpenStatus::unknown)) ::_exit(98);
      textio::filerecord(report, std::string(c.record_size, 'z'));
      textio::putrecord(textio::console_out, " after");
    });
    EXPECT_EQ(r.err, c.stderr_text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(kept), "kept line\r\n");  // the other file keeps every line
    // a record that stays in the buffer fails only when the run ends
    if (c.stdout_text != nullptr) {
      EXPECT_EQ(r.out, c.stdout_text);
    }
  }
}

}  // namespace

// A unit told to keep going takes a failed write as a value: the run goes on, the other file
// gets every line, nothing more is written to the failed one, and opening the unit again clears it.
TEST_F(Files, AUnitThatKeepsGoingKeepsItsFailure) {
  for (const std::size_t record_size : {std::size_t{10}, std::size_t{3000}}) {
    SCOPED_TRACE(record_size);
    const std::string kept = dir.file("kept.out");
    const std::string again = dir.file("again.out");
    auto r = runchild([&] {
      if (!textio::openunit(dataset, kept, OpenStatus::unknown)) ::_exit(99);
      if (!textio::openunit(report, "/dev/full", OpenStatus::unknown)) ::_exit(98);
      textio::keepgoing(report);
      textio::filerecord(report, std::string(record_size, 'z'));
      textio::filerecord(report, "more");
      textio::filerecord(dataset, "kept line");
      textio::closeall();
      if (textio::unitfailure(report) != ENOSPC) ::_exit(97);
      if (!textio::openunit(report, again, OpenStatus::unknown)) ::_exit(96);
      if (textio::unitfailure(report) != 0) ::_exit(95);
      textio::filerecord(report, "again");
      textio::closeall();
      ::_exit(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(kept), "kept line\r\n");
    EXPECT_EQ(slurp(again), "again\r\n");
  }
}

// A data set is opened read-only: a write to its unit is refused, the file stays as it was.
TEST_F(Files, AUnitOpenedForReadingTakesNoWrite) {
  const std::string data = dir.file("data.tva");
  spit(data, "line one\n");
  auto r = runchild([&] {
    if (!textio::openunit(dataset, data, OpenStatus::old_file, textio::Access::read)) ::_exit(99);
    textio::filerecord(dataset, "overwritten");
    textio::closeall();
    ::_exit(0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("run-time error F6421"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(data), "line one\n");
}
