// Splitting a whole-run input and judging how the run ended.
#include "program_input.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace fuzzing {
namespace {

// Turns one flat byte string into a whole run, its answers and files, and back, and turns what a
// run left behind into a verdict. judge first holds the ending against its kind, with parsereport
// reading standard error when the status is 1, and only then scans the changed files and the
// console for lines holding "nan" or "inf". Both judge and garbagenumber return the complaint as
// text, empty when there is none, and stop at the first one found. Nothing is kept between calls.
constexpr std::size_t max_name = 32;

bool usablename(std::string_view name) {
  if (name.empty() || name.size() > max_name || name == "." || name == "..") return false;
  // Taken as unsigned, bytes from 0x80 up pass; as a signed char they would be negative and fall
  // under the control character test.
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool endswith(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// A number the program writes is digits, a point, a sign, an exponent or asterisks: never the
// text of a NaN or an infinity. Lines that copy the user's own text are left out.
// "nan" or "inf" in any case anywhere in the line, read in place: a copy in lower case of every
// line of every report and console took a tenth of the whole-run target's time.
bool holdsnonumber(std::string_view line) {
  // Written as a sum because size() - 3 would wrap round to a huge number for a line shorter than
  // three characters.
  for (std::size_t i = 0; i + 3 <= line.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    if (a != 'n' && a != 'i') continue;
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i + 1])));
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i + 2])));
    if ((a == 'n' && b == 'a' && c == 'n') || (a == 'i' && b == 'n' && c == 'f')) return true;
  }
  return false;
}

std::string garbagenumber(std::string_view text,
                          const std::set<std::string, std::less<>>& user_lines, std::size_t skip) {
  std::size_t n = 0;
  for (std::string_view line : splitlines(text)) {
    if (n++ < skip) continue;
    if (!holdsnonumber(line)) continue;
    // The whole line must match. The set's std::less<> lets a string_view be looked up without
    // building a string.
    if (user_lines.find(line) != user_lines.end()) continue;
    if (line.starts_with("Save file ")) continue;
    return "a line shows a number that is no number: [" + std::string(line) + "]";
  }
  return {};
}

bool readnumber(int n) { return (n >= 6100 && n <= 6103) || n == 6407 || (n >= 6501 && n <= 6504); }
bool mathnumber(int n) { return n == 6201 || n == 6202 || n == 6203 || n == 6205; }
// 6101 and 6103 are read numbers too; in judge the report's letter, F or M, decides which list
// applies.
bool trapnumber(int n) { return n == 6101 || n == 6103 || n == 6104; }

}  // namespace

// The views point into text, which must outlive them. A final line feed adds no empty line:
// "a\r\n\r\n" gives "a" and "".
std::vector<std::string_view> splitlines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (std::size_t cr = line.find('\r'); cr != std::string_view::npos) line = line.substr(0, cr);
    out.push_back(line);
    // Without this break, npos + 1 would wrap to 0 and the loop would start over for ever.
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

// Reads from the front, removing each piece once matched, and must use up the whole text. Pass a
// fresh Report: the operation is tested for being empty further down, and a false return may leave
// fields partly filled.
bool parsereport(std::string_view text, Report& report) {
  constexpr std::string_view head = "\r\nrun-time error ";
  if (!text.starts_with(head)) return false;
  text.remove_prefix(head.size());
  if (text.size() < 5 || (text[0] != 'F' && text[0] != 'M')) return false;
  report.letter = text[0];
  report.number = 0;
  for (int i = 1; i <= 4; ++i) {
    if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9')
      return false;
    report.number = report.number * 10 + (text[static_cast<std::size_t>(i)] - '0');
  }
  text.remove_prefix(5);
  const std::size_t eol = text.find("\r\n");
  if (eol == std::string_view::npos) return false;
  std::string_view first = text.substr(0, eol);
  text.remove_prefix(eol + 2);
  if (first == ": MATH") {
    report.operation = "MATH";
    report.unit.clear();
  } else {
    for (std::string_view op : {std::string_view("READ"), std::string_view("WRITE")}) {
      const std::string lead = std::string(": ") + std::string(op) + "(";
      if (first.starts_with(lead) && first.ends_with(")")) {
        report.operation = op;
        // For ": READ(CON)" the lead has 7 characters of 11, so 11 - 7 - 1 = 3 are kept: "CON".
        report.unit = first.substr(lead.size(), first.size() - lead.size() - 1);
      }
    }
    if (report.operation.empty()) return false;
  }
  report.message.clear();
  // The first line alone is a complete report; judge asks for a message only with the letter M.
  if (text.empty()) return true;
  if (!text.starts_with("- ")) return false;
  const std::size_t end = text.find("\r\n");
  // The first line end must also be the last thing in the text, so a second message line or
  // anything trailing is refused.
  if (end == std::string_view::npos || end + 2 != text.size()) return false;
  report.message = text.substr(2, end - 2);
  return !report.message.empty();
}

ProgramInput splitinput(std::string_view bytes) {
  ProgramInput in;
  std::size_t nul = bytes.find('\0');
  // Without a NUL, nul is npos and the whole input becomes the answers.
  in.answers = std::string(bytes.substr(0, nul));
  std::set<std::string> seen;
  while (nul != std::string_view::npos) {
    const std::size_t start = nul + 1;
    nul = bytes.find('\0', start);
    std::string_view part =
        bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    const std::size_t lf = part.find('\n');
    if (lf == std::string_view::npos) continue;
    const std::string name(part.substr(0, lf));
    // The name is recorded only once it is usable, and the first of two equal names wins: after
    // the answers, parts "a\nxy" and "a\nz" leave one file a holding "xy".
    if (!usablename(name) || !seen.insert(name).second) continue;
    in.files.emplace_back(name, std::string(part.substr(lf + 1)));
  }
  return in;
}

// splitinput gives the same input back only if the answers and file bytes hold no NUL and the
// names are usable and distinct, since a NUL inside would begin a new part.
std::string joininput(const ProgramInput& input) {
  std::string s = input.answers;
  for (const auto& [name, bytes] : input.files) {
    s.push_back('\0');
    s += name;
    s.push_back('\n');
    s += bytes;
  }
  return s;
}

bool staysinfolder(std::string_view answers) {
  for (std::string_view line : splitlines(answers)) {
    const std::size_t p = line.find_first_not_of(' ');
    if (p != std::string_view::npos && line[p] == '/') return false;
    // Refused anywhere in the line, so a harmless "a..b" is turned down too.
    if (line.find("..") != std::string_view::npos) return false;
  }
  return true;
}

std::string judge(const ProgramInput& input, const Outcome& o) {
  using Kind = Outcome::Kind;
  switch (o.kind) {
    case Kind::timed_out:
      return "the run did not end in time";
    case Kind::signalled:
      return "the run was killed by signal " + std::to_string(o.status) + "\n" + o.err;
    case Kind::trapped:
      // A trap must come with nothing on standard error; the files and console are still checked
      // below.
      if (!o.err.empty()) return "a report before the trap:\n" + o.err;
      break;
    case Kind::returned:
      if (!o.err.empty()) return "standard error after an I/O failure:\n" + o.err;
      if (!endswith(o.out, " File I/O Error\r\n"))
        return "the run returned without \" File I/O Error\"";
      break;
    case Kind::exited:
      if (o.status == 0) {
        if (!o.err.empty()) return "standard error after a normal end:\n" + o.err;
        if (!endswith(o.out, "Stop - Program terminated.\r\n") &&
            !endswith(o.out, " File I/O Error\r\n")) {
          return "status 0 without the stop message or \" File I/O Error\"";
        }
      } else if (o.status == 1) {
        Report r;
        if (!parsereport(o.err, r)) return "status 1 without a well-formed report:\n" + o.err;
        if (r.letter == 'F') {
          // Only reads may fail with a report; a WRITE report is a finding whatever its number.
          if (r.operation != "READ") return "a failed write:\n" + o.err;
          if (!readnumber(r.number)) return "a read condition that cannot arise here:\n" + o.err;
        } else if (r.operation != "MATH" || r.message.empty() ||
                   !(mathnumber(r.number) || trapnumber(r.number))) {
          return "a malformed arithmetic report:\n" + o.err;
        }
      } else {
        return "exit status " + std::to_string(o.status) + "\n" + o.err;
      }
      break;
  }

  // Only a line that holds "nan" or "inf" is looked up: only such a user's line is kept.
  std::set<std::string, std::less<>> user_lines;
  for (const auto& [name, bytes] : input.files) {
    for (std::string_view line : splitlines(bytes)) {
      if (!holdsnonumber(line)) continue;
      // A user's line is kept in two forms, cut or padded with blanks to 80 characters and as it
      // stands, so that a copy in either form is excused.
      std::string title(line.substr(0, 80));
      title.resize(80, ' ');
      user_lines.insert(title);
      user_lines.insert(std::string(line));
    }
  }
  std::map<std::string, std::string> before(input.files.begin(), input.files.end());
  for (const auto& [name, bytes] : o.files) {
    auto it = before.find(name);
    // Untouched input files are passed over, as their bytes are arbitrary and need not end in a
    // full line.
    if (it != before.end() && it->second == bytes) continue;  // left as it was
    if (!bytes.empty() && !endswith(bytes, "\r\n"))
      return "the report " + name + " ends in a cut line";
    if (std::string why = garbagenumber(bytes, user_lines, 0); !why.empty())
      return name + ": " + why;
  }
  // The banner's twelve lines are the program's own words.
  if (std::string why = garbagenumber(o.out, user_lines, 12); !why.empty())
    return "console: " + why;
  return {};
}

}  // namespace fuzzing
