// Every end of the run, the pause, and the numbered conditions with their messages.
// Reports go to standard error with write(2); the trap and signal handlers use nothing else.
#include "textio/termination.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

#include "textio/console.h"
#include "textio/files.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr std::size_t max_pause_line = 126;

void writeerr(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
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
  writesignalsafe(2, text.data(), text.size());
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

void runcommand(const std::string& line) {
  const char* comspec = std::getenv("COMSPEC");
  pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    // Ignored here, but the command's own pipelines and file-size limit expect them.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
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

bool writesignalsafe(int fd, const char* data, std::size_t size) {
  // How long a reader may take to make room for the next piece before the rest is given up.
  constexpr int wait_ms = 200;
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLOUT) == 0) return false;
    // No more than a pipe takes at once once it shows room: the write cannot block then.
    const ssize_t n = ::write(fd, data, size < PIPE_BUF ? size : PIPE_BUF);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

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

std::string_view conditionmessage(Condition condition) {
  switch (condition) {
    case Condition::none:
      break;
    case Condition::integer_overflow:
      return "integer overflow";
    case Condition::bad_integer:
      return "invalid integer";
    case Condition::out_of_range:
      return "number out of range";
    case Condition::bad_number:
      return "invalid number";
    case Condition::line_too_long:
      return "line too long";
    case Condition::write_refused:
      return "write refused";
    case Condition::disk_full:
      return "disk full";
    case Condition::end_of_input:
      return "end of file";
    case Condition::zero_repeat:
      return "zero repeat count";
    case Condition::second_repeat:
      return "multiple repeat count";
    case Condition::quoted_number:
      return "quoted value for a number";
  }
  return {};
}

Condition writefailure(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT ? Condition::disk_full
                                                          : Condition::write_refused;
}

void runerror(Condition condition, Operation op, int unit) {
  std::string report = reporthead('F', static_cast<int>(condition));
  report.append(op == Operation::read ? ": READ(" : ": WRITE(");
  report.append(unitname(unit));
  report.push_back(')');
  std::string_view message = conditionmessage(condition);
  if (!message.empty()) {
    report.append("\r\n- ");
    report.append(message);
  }
  report.append("\r\n");
  flushconsole();
  writeerr(report);
  endrun(1);
}

void catchstops(void (*handler)(int)) {
  // Every signal whose default ends the process without a core: the run ends as on SIGTERM.
  static constexpr int stops[] = {SIGINT,  SIGTERM, SIGHUP,    SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
  struct sigaction stop {};
  stop.sa_handler = handler;
  sigemptyset(&stop.sa_mask);
  for (int sig : stops) sigaddset(&stop.sa_mask, sig);
  for (int sig : stops) {
    // One ignored from the start stays ignored (nohup's SIGHUP, a background job's SIGINT).
    struct sigaction was {};
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &stop, nullptr);
  }

  // A file that outgrows the size limit is a failed write, reported as any other, not a death
  // that leaves the outputs half-made.
  struct sigaction size {};
  size.sa_handler = SIG_IGN;
  sigemptyset(&size.sa_mask);
  ::sigaction(SIGXFSZ, &size, nullptr);

  // An output that has gone away is a failed write (the dialog's 6421, with the report kept),
  // not a silent death by SIGPIPE with the buffered lines lost.
  struct sigaction pipe {};
  pipe.sa_handler = SIG_IGN;
  sigemptyset(&pipe.sa_mask);
  ::sigaction(SIGPIPE, &pipe, nullptr);
}

void installtraps() {
  struct sigaction fpe {};
  fpe.sa_sigaction = onfpe;
  fpe.sa_flags = SA_SIGINFO;
  sigemptyset(&fpe.sa_mask);
  ::sigaction(SIGFPE, &fpe, nullptr);

  catchstops(onstop);

  std::feclearexcept(FE_ALL_EXCEPT);
  ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace textio
