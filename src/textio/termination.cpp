// Every end of the run, the pause, and the elementary functions that report instead of trapping.
// Reports go to standard error with write(2); the trap and signal handlers use nothing else.
#include "textio/termination.h"

#include <array>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "textio/console.h"
#include "textio/files.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr std::size_t max_pause_line = 126;

// sin and cos of a larger argument have no significant digit left.
constexpr double tloss_limit = 1e15;
// The largest x whose exp is still finite: the double nearest log(DBL_MAX).
constexpr double exp_limit = 709.782712893384;

void writeerr(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string_view conditionmessage(int number) {
  switch (number) {
    case 6100: return "integer overflow";
    case 6101: return "invalid integer";
    case 6102: return "number out of range";
    case 6103: return "invalid number";
    case 6407: return "line too long";
    case 6421: return "write refused";
    case 6422: return "disk full";
    case 6501: return "end of file";
    case 6502: return "zero repeat count";
    case 6503: return "multiple repeat count";
    case 6504: return "quoted value for a number";
  }
  return {};
}

// "run-time error F6501" and the like: the letter and the number as 4 digits.
std::string reporthead(char letter, int number) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  (void)ec;
  std::string_view d(digits, static_cast<std::size_t>(end - digits));
  std::string s = "\r\nrun-time error ";
  s.push_back(letter);
  if (d.size() < 4) s.append(4 - d.size(), '0');
  s.append(d);
  return s;
}

// Signal handlers: a fixed text, our buffers, then the end. Nothing here allocates.
[[noreturn]] void fpereport(std::string_view text) {
  flushconsole_signalsafe();  // the console's lines before the report, as they were shown
  writeerr(text);
  flushall_signalsafe();
  finishconsole_signalsafe();
  ::_exit(1);
}

void onfpe(int, siginfo_t* info, void*) {
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      fpereport("\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n");
    case FPE_FLTOVF:
    case FPE_INTOVF:
      fpereport("\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    default:
      fpereport("\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
  }
}

void onstop(int sig) {
  flushall_signalsafe();
  finishconsole_signalsafe();
  ::_exit(128 + sig);
}

[[noreturn]] void functionerror(int number, std::string_view name, std::string_view kind) {
  std::string message(name);
  message.append(": ");
  message.append(kind);
  message.append(" error");
  matherror(number, message);
}

void runcommand(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // ignored here, but the command's own pipelines expect it
    // The line goes over as one argument; the interpreter alone decides what it means.
    if (comspec != nullptr && *comspec != '\0') {
      char* const argv[] = {const_cast<char*>(comspec), const_cast<char*>("/c"),
                            const_cast<char*>(line.c_str()), nullptr};
      ::execv(comspec, argv);
    }
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(line.c_str()), nullptr};
    ::execv("/bin/sh", argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void endrun(int status) {
  closeall();
  finishconsole();
  ::_exit(status);
}

void stoprun() {
  finishconsole();
  consolebytes("Stop - Program terminated.\r\n");
  endrun(0);
}

void pauserun(std::string_view message) {
  // The owed line end is written but still owed: the next console line follows an empty one.
  if (lineendowed()) consolebytes("\r\n");
  std::string text(message);
  text.append("\r\n");
  consolebytes(text);
  std::string line;
  if (consolerawline(line) != LineResult::line) return;
  if (line.size() > max_pause_line) line.resize(max_pause_line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (!line.empty()) runcommand(line);
}

void runerror(int number, Operation op, int unit) {
  std::string report = reporthead('F', number);
  report.append(op == Operation::read ? ": READ(" : ": WRITE(");
  report.append(unitname(unit));
  report.push_back(')');
  std::string_view message = conditionmessage(number);
  if (!message.empty()) {
    report.append("\r\n- ");
    report.append(message);
  }
  report.append("\r\n");
  flushconsole();
  writeerr(report);
  endrun(1);
}

void matherror(int number, std::string_view message) {
  std::string report = reporthead('M', number);
  report.append(": MATH\r\n- ");
  report.append(message);
  report.append("\r\n");
  flushconsole();
  writeerr(report);
  endrun(1);
}

void installtraps() {
  struct sigaction fpe{};
  fpe.sa_sigaction = onfpe;
  fpe.sa_flags = SA_SIGINFO;
  sigemptyset(&fpe.sa_mask);
  ::sigaction(SIGFPE, &fpe, nullptr);

  struct sigaction stop{};
  stop.sa_handler = onstop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGINT);
  sigaddset(&stop.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);

  // A console output that has gone away is a failed write (6421) with the report kept, not a
  // silent death by SIGPIPE with its buffered lines lost.
  struct sigaction pipe{};
  pipe.sa_handler = SIG_IGN;
  sigemptyset(&pipe.sa_mask);
  ::sigaction(SIGPIPE, &pipe, nullptr);

  std::feclearexcept(FE_ALL_EXCEPT);
  ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

namespace checked {

// A NaN argument can only be a quiet NaN placed on purpose; it passes through without a report.

double sqrt(double x) {
  if (!std::isnan(x) && x < 0) functionerror(6201, "sqrt", "DOMAIN");
  return std::sqrt(x);
}

double asin(double x) {
  if (!std::isnan(x) && std::fabs(x) > 1) functionerror(6201, "asin", "DOMAIN");
  return std::asin(x);
}

double acos(double x) {
  if (!std::isnan(x) && std::fabs(x) > 1) functionerror(6201, "acos", "DOMAIN");
  return std::acos(x);
}

double atan(double x) { return std::atan(x); }

double sin(double x) {
  if (!std::isnan(x) && std::fabs(x) > tloss_limit) functionerror(6205, "sin", "TLOSS");
  return std::sin(x);
}

double cos(double x) {
  if (!std::isnan(x) && std::fabs(x) > tloss_limit) functionerror(6205, "cos", "TLOSS");
  return std::cos(x);
}

double exp(double x) {
  if (!std::isnan(x) && x > exp_limit) functionerror(6203, "exp", "OVERFLOW");
  return std::exp(x);
}

double pow(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return std::pow(x, y);
  const bool integral = std::isinf(y) || std::trunc(y) == y;
  if (x < 0 && !integral) functionerror(6201, "**", "DOMAIN");
  if (x == 0 && y < 0) functionerror(6202, "**", "SING");
  // Overflow is known only from the result: compute it with the traps held.
  std::fenv_t env;
  std::feholdexcept(&env);
  volatile double r = std::pow(x, y);
  const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0 || std::isinf(r);
  std::fesetenv(&env);
  if (overflow) functionerror(6203, "**", "OVERFLOW");
  return r;
}

double cotan(double x) {
  if (std::isnan(x)) return x;
  if (x == 0) functionerror(6201, "COTAN", "DOMAIN");
  if (std::fabs(x) > tloss_limit) functionerror(6205, "COTAN", "TLOSS");
  const double c = std::cos(x);
  const double s = std::sin(x);
  // |s| <= 1, so the bound itself cannot overflow; only a denormal x gets here.
  if (std::fabs(c) > std::fabs(s) * 1.7976931348623157e308) functionerror(6203, "COTAN", "OVERFLOW");
  return c / s;
}

}  // namespace checked
}  // namespace textio
