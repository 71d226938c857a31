// A whole run as one fuzz input: the answers typed on standard input, then the files of the
// working folder, each after a NUL byte as its name, a line feed and its bytes. And the judge of
// how such a run ended, shared by the in-process target and the replay through the real binary.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The lines of a text: each ends at a line feed, its characters at the first carriage return; a
// last line needs no line end.
std::vector<std::string_view> splitlines(std::string_view text);

struct ProgramInput {
  std::string answers;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

// Parts whose name is unusable (empty, too long, a slash, "." or "..", twice) are dropped.
ProgramInput splitinput(std::string_view bytes);
std::string joininput(const ProgramInput& input);

// No answer line could name a file outside the working folder (a leading slash, or "..").
bool staysinfolder(std::string_view answers);

struct Outcome {
  enum class Kind { returned, exited, trapped, signalled, timed_out };
  Kind kind = Kind::returned;
  int status = 0;  // exited: exit status; signalled: the signal
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // the working folder after the run
};

// The run-time error report forms: "\r\nrun-time error F6501: READ(CON)\r\n- ...\r\n" and
// "\r\nrun-time error M6201: MATH\r\n- ...\r\n". Returns the number, or 0 if the text is no report.
struct Report {
  char letter = 0;
  int number = 0;
  std::string operation;  // "READ", "WRITE" or "MATH"
  std::string unit;       // inside the parentheses of READ(...) and WRITE(...)
  std::string message;
};
bool parsereport(std::string_view text, Report& report);

// Empty when the run ended in a way the program chose; otherwise what was wrong.
std::string judge(const ProgramInput& input, const Outcome& outcome);

}  // namespace fuzzing
