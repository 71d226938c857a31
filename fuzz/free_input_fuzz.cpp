// The free-form reader and the "(A)" text reader on arbitrary bytes, for each list of targets
// that the program reads. The first input byte picks the list; the rest is the text, read until
// the read ends, once from a file unit and once as standard input: both must agree, every value
// must be finite, every ending must be a numbered report that the list can give, and no
// conversion may trap. Texts and plain numbers are also checked against a small reference reader.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "program_input.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/free_input.h"
#include "textio/units.h"

namespace {

using textio::Branches;
using textio::ReadOutcome;

// The reads of the program: console answers and the data set file.
struct ReadPlan {
  const char* what;
  bool text_read;     // readtext with the one text holder, else readfree
  const char* kinds;  // i integer, r double, t text holder
  int text_length;
  // The outcomes a read may return to its caller. Without the end flag, running out of input has
  // to end the run with report 6501 instead.
  Branches branches;
};

// The first input byte, modulo 10, is the index: byte 13 picks the entry at index 3. Reordering
// the entries would give saved inputs another meaning.
constexpr std::array<ReadPlan, 10> lists{{
    {"file name", true, "t", 16, {}},
    {"known corrections yes/no", false, "t", 1, {}},
    {"zero shift, displacement, absorption", false, "rrr", 0, {}},
    {"thickness and slit; wavelength and radius", false, "rr", 0, {}},
    {"mode; crystal system code", false, "i", 0, {}},
    {"error-term and repeat yes/no", true, "t", 1, {}},
    {"check read of the first line", true, "t", 80, {.end = true, .error = true}},
    {"title", true, "t", 80, {}},
    {"trial cell", false, "rrrrrr", 0, {}},
    {"one reflection", false, "iiirr", 0, {.end = true, .error = false}},
}};

// Targets hold these before a read, and texts hold '#', so a target that the read did not reach
// can be recognised afterwards.
constexpr std::int32_t int_start = -7777;
constexpr double real_start = 0.25;

// Room for the longest list, the six reals of the trial cell. Position j of a list uses element j
// of its own kind's array, so "iiirr" uses i[0] to i[2] and r[3] to r[4].
struct Targets {
  std::array<std::int32_t, 6> i{};
  std::array<double, 6> r{};
  std::array<std::string, 6> t{};
};

struct ReadResult {
  ReadOutcome outcome;
  std::vector<std::string> values;  // one text per target: an integer, a double's bits, a holder
};

struct Run {
  std::vector<ReadResult> reads;
  fuzzing::Ending ending;
};

std::string bits(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return buf;
}

// Repeats one plan's read until it returns something other than done, or until the read itself
// ends the run. Results are added after a read returns, so one that ends the run leaves none
// behind.
void readall(const ReadPlan& plan, int unit, std::size_t max_reads, Run& run) {
  const std::size_t n = std::strlen(plan.kinds);
  for (std::size_t k = 0; k < max_reads; ++k) {
    Targets t;
    // Filled afresh for each read, so that values left by the read before cannot pass for new
    // ones.
    t.i.fill(int_start);
    t.r.fill(real_start);
    for (auto& s : t.t) s.assign(static_cast<std::size_t>(plan.text_length), '#');
    std::vector<textio::Target> list;
    for (std::size_t j = 0; j < n; ++j) {
      switch (plan.kinds[j]) {
        case 'i':
          list.emplace_back(t.i[j]);
          break;
        case 'r':
          list.emplace_back(t.r[j]);
          break;
        default:
          list.emplace_back(t.t[j]);
          break;
      }
    }
    ReadOutcome got;
    if (plan.text_read) {
      // readtext gets the first holder alone, so the kinds of a text plan must be "t".
      got = textio::readtext(unit, t.t[0], plan.branches);
    } else {
      got = textio::readfree(unit, std::span<const textio::Target>(list.data(), list.size()),
                             plan.branches);
    }
    ReadResult rr{got, {}};
    for (std::size_t j = 0; j < n; ++j) {
      switch (plan.kinds[j]) {
        case 'i':
          rr.values.push_back(std::to_string(t.i[j]));
          break;
        case 'r':
          if (!std::isfinite(t.r[j])) fuzzing::finding("a read gave a value that is not finite");
          rr.values.push_back(bits(t.r[j]));
          break;
        default:
          if (t.t[j].size() != static_cast<std::size_t>(plan.text_length)) {
            fuzzing::finding("a read changed the length of a text holder");
          }
          rr.values.push_back(t.t[j]);
          break;
      }
    }
    // The read that takes the end or error branch is recorded too, with whatever its targets then
    // hold; reference builds the same last entry.
    run.reads.push_back(rr);
    if (got == ReadOutcome::end && !plan.branches.end)
      fuzzing::finding("end branch taken without one");
    if (got == ReadOutcome::error && !plan.branches.error)
      fuzzing::finding("error branch taken without one");
    if (got != ReadOutcome::done) return;
  }
  // max_reads is one more than the number of lines, and a read uses up at least one line, so the
  // end must be met before the loop runs out.
  fuzzing::finding("a read returned without taking a line");
}

// The numbers a list can end with when it has no branch for them.
bool possible(const ReadPlan& plan, int number) {
  const std::string_view kinds = plan.kinds;
  const bool ints = kinds.find('i') != std::string_view::npos;
  const bool reals = kinds.find('r') != std::string_view::npos;
  // A text read can give nothing but 6501, and that without an end branch. The list "iiirr" has an
  // end branch and both kinds of number, so it can give any of these except 6501.
  switch (number) {
    case 6501:
      return !plan.branches.end;
    case 6502:
    case 6503:
      return !plan.text_read;
    case 6504:
      return !plan.text_read && (ints || reals);
    case 6100:
    case 6101:
      return !plan.text_read && ints;
    case 6102:
    case 6103:
      return !plan.text_read && reals;
  }
  return false;
}

// Judges how a run of reads ended. A normal return must leave standard error empty; any other
// ending must have status 1 and a well-formed report naming this unit and a number that possible
// allows.
void checkending(const ReadPlan& plan, const Run& run, std::string_view unit_name) {
  using Kind = fuzzing::Ending::Kind;
  const fuzzing::Ending& e = run.ending;
  if (e.kind == Kind::trapped) fuzzing::finding("a read set off a floating-point trap");
  if (e.kind == Kind::returned) {
    if (!e.stderr_text.empty()) fuzzing::finding("a read wrote to standard error", e.stderr_text);
    return;
  }
  if (e.status != 1) fuzzing::finding("a read ended the run with a status other than 1");
  fuzzing::Report r;
  if (!fuzzing::parsereport(e.stderr_text, r))
    fuzzing::finding("malformed run-time error report", e.stderr_text);
  if (r.letter != 'F' || r.operation != "READ" || r.unit != unit_name || r.message.empty()) {
    fuzzing::finding("run-time error report names the wrong read", e.stderr_text);
  }
  if (!possible(plan, r.number))
    fuzzing::finding("a condition this read cannot meet", e.stderr_text);
}

// --- reference reader for plain inputs: blanks, tabs, line ends and simple numbers only ------

bool plainnumber(const std::string& s, bool integer) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  // Nine digits fit a 32-bit integer whatever they are; longer ones are left out of the
  // comparison.
  if (integer) return digits > 0 && digits <= 9 && i == s.size();
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass and a lone "." does
  // not.
  if (digits == 0 || digits > 30) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++e;
    if (e == 0 || e > 3) return false;
  }
  // Anything left over, as in "1-2", makes the number not plain.
  return i == s.size();
}

// The reads the reference can follow completely; stops (returns what it has) at anything else.
std::vector<ReadResult> reference(const ReadPlan& plan, std::string_view bytes, bool& complete) {
  std::vector<ReadResult> out;
  // Set to true just where the whole series of reads is known, so that the caller may compare the
  // number of reads as well.
  complete = false;
  const std::vector<std::string_view> lines = fuzzing::splitlines(bytes);
  std::size_t line = 0;
  const std::size_t n = std::strlen(plan.kinds);
  if (plan.text_read) {
    for (; line < lines.size(); ++line) {
      // One line per read, cut or padded with blanks to the holder: "abc" in a holder of 16 gets
      // 13 blanks.
      std::string h(lines[line].substr(0, static_cast<std::size_t>(plan.text_length)));
      h.resize(static_cast<std::size_t>(plan.text_length), ' ');
      out.push_back({ReadOutcome::done, {h}});
    }
    // The last read finds no line and leaves the '#' fill in the holder. Without an end branch
    // that read ends the run and adds no entry, so the list is complete either way.
    if (plan.branches.end)
      out.push_back(
          {ReadOutcome::end, {std::string(static_cast<std::size_t>(plan.text_length), '#')}});
    complete = true;
    return out;
  }
  // Commas, slashes, asterisks and quotes have a meaning of their own in list-directed input that
  // is not modelled here. Such a text returns no reads, and nothing is compared.
  for (unsigned char c : bytes) {
    if (!(std::isdigit(c) || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '.' ||
          c == '+' || c == '-' || c == 'e' || c == 'E'))
      return out;
  }
  for (;;) {
    ReadResult rr{ReadOutcome::done, {}};
    std::size_t k = 0;
    bool ended = false;
    // A read goes on over as many lines as its n values need, blank ones included.
    while (k < n) {
      if (line >= lines.size()) {
        ended = true;
        break;
      }
      std::vector<std::string> tokens;
      const std::string_view s = lines[line];
      std::size_t p = 0;
      while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        std::size_t q = p;
        while (q < s.size() && s[q] != ' ' && s[q] != '\t') ++q;
        if (q > p) tokens.emplace_back(s.substr(p, q - p));
        p = q;
      }
      // The line counts as used even if the read needs just part of it: "1 2 3 4" gives a list of
      // three reals 1, 2 and 3, the 4 is dropped, and the next read starts on the next line.
      ++line;
      for (const std::string& tok : tokens) {
        if (k == n) break;
        const char kind = plan.kinds[k];
        if (kind == 't') {
          // The text target in a free-form list has length 1, so the first character of the token
          // is what it keeps.
          rr.values.push_back(tok.substr(0, 1));
        } else if (kind == 'i') {
          if (!plainnumber(tok, true)) return out;
          rr.values.push_back(std::to_string(std::strtol(tok.c_str(), nullptr, 10)));
        } else {
          if (!plainnumber(tok, false)) return out;
          const double x = std::strtod(tok.c_str(), nullptr);
          // Values that are not finite or are subnormal stop the reference: 1e999 becomes infinity
          // here.
          if (x != 0 && !(std::fabs(x) >= DBL_MIN && std::fabs(x) <= DBL_MAX)) return out;
          rr.values.push_back(bits(x));
        }
        ++k;
      }
    }
    if (ended) {
      if (!plan.branches.end) {
        complete = false;  // ends in 6501: the run's own check covers it
        return out;
      }
      // Targets not reached keep their start values: "1 2" for "iiirr" gives 1, 2, -7777 and twice
      // 0.25.
      for (std::size_t j = k; j < n; ++j) {
        rr.values.push_back(plan.kinds[j] == 'i' ? std::to_string(int_start) : bits(real_start));
      }
      rr.outcome = ReadOutcome::end;
      out.push_back(rr);
      complete = true;
      return out;
    }
    out.push_back(rr);
  }
}

// One line of text per read. It serves for comparing runs as well as for the message of a finding.
std::string describe(const std::vector<ReadResult>& reads) {
  std::string s;
  for (const ReadResult& r : reads) {
    s += r.outcome == ReadOutcome::done ? "done" : r.outcome == ReadOutcome::end ? "end" : "error";
    for (const std::string& v : r.values) s += " [" + v + "]";
    s += "\n";
  }
  return s;
}

std::string workdir;
int devnull = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/fuzz-free-input-XXXXXX";
  // mkdtemp writes the new name into templ, which is why that is a local array and not a literal.
  // Processes running side by side get directories of their own and do not overwrite each other's
  // input file.
  if (::mkdtemp(templ) == nullptr) fuzzing::finding("mkdtemp failed");
  workdir = templ;
  devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is needed to pick the plan; the text after it may be empty.
  if (size < 1 || size > 4096) return 0;
  const ReadPlan& plan = lists[data[0] % lists.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // An upper bound for the lines of the text, counting a last one without a line end: "1\n2" gives
  // 2, so readall may try 3 reads.
  std::size_t lines = 1;
  for (char c : bytes) lines += c == '\n';

  // From a file, as unit 1.
  const std::string path = workdir + "/DATA.TVA";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fuzzing::finding("cannot write the input file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing writes out the buffered bytes, so it has to come before the unit is opened on the
    // same path.
    std::fclose(f);
  }
  Run from_file;
  if (!textio::openunit(textio::dataset_unit, path, textio::OpenStatus::old_file)) {
    fuzzing::finding("cannot open the input file as unit 1");
  }
  from_file.ending =
      fuzzing::guarded([&] { readall(plan, textio::dataset_unit, lines + 1, from_file); }, true);
  // Done however the reads ended, so that the next input can open unit 1 again.
  textio::closeall();
  checkending(plan, from_file, path);

  // The same bytes as redirected standard input.
  Run from_console;
  const int in = fuzzing::memoryfile(bytes);
  textio::setconsole(in, devnull);
  from_console.ending =
      fuzzing::guarded([&] { readall(plan, textio::console_in, lines + 1, from_console); }, true);
  // The console goes back to descriptors 0 and 1 before the memory file is closed, so it is not
  // left on a closed descriptor.
  textio::setconsole(0, 1);
  ::close(in);
  checkending(plan, from_console, "CON");

  const std::string a = describe(from_file.reads);
  const std::string b = describe(from_console.reads);
  if (a != b)
    fuzzing::finding("file and standard input read the same bytes differently", a + "----\n" + b);
  fuzzing::Report ra, rb;
  // The results are not tested: checkending has already judged the form of a report, and a run
  // that returned has an empty text.
  fuzzing::parsereport(from_file.ending.stderr_text, ra);
  fuzzing::parsereport(from_console.ending.stderr_text, rb);
  // The numbers are compared and not the texts, because the reports name different units, the path
  // and CON.
  if (from_file.ending.kind != from_console.ending.kind || ra.number != rb.number) {
    fuzzing::finding("file and standard input end differently",
                     from_file.ending.stderr_text + "----\n" + from_console.ending.stderr_text);
  }

  bool complete = false;
  const std::vector<ReadResult> want = reference(plan, bytes, complete);
  // The reference may stop early at something it does not model, so just the reads both have are
  // compared. The counts must agree too when it is complete.
  const std::size_t common = std::min(want.size(), from_file.reads.size());
  const std::vector<ReadResult> got_prefix(
      from_file.reads.begin(), from_file.reads.begin() + static_cast<std::ptrdiff_t>(common));
  const std::vector<ReadResult> want_prefix(want.begin(),
                                            want.begin() + static_cast<std::ptrdiff_t>(common));
  if (describe(got_prefix) != describe(want_prefix) ||
      (complete && want.size() != from_file.reads.size())) {
    fuzzing::finding("reads differ from the reference reader",
                     describe(from_file.reads) + "----\n" + describe(want));
  }
  return 0;
}
