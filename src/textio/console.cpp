// The console connection: records on standard output with their line ends, and typed lines from
// standard input. Output goes straight to the descriptor (no stdio buffer), so a signal handler
// or a command started by the pause never sees console text out of order.
#include "textio/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "textio/lines.h"
#include "textio/termination.h"
#include "textio/units.h"

namespace textio {
namespace {

// A typed line arrives with its CR LF in a buffer of 132 bytes.
constexpr std::size_t max_typed_line = 130;

int in_fd = 0;
int out_fd = 1;
int interactive_state = -1;  // -1 not yet decided
volatile std::sig_atomic_t owed = 0;
bool broken = false;  // a console write failed: write nothing more

std::array<char, 4096> in_bytes;
LineBuffer input{in_bytes.data(), in_bytes.size()};

// Returns 0 or the errno of the failed write.
int writeall(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Console output is held here and written at once before the next read, file operation, report
// on standard error or end of the run: a run's lines in a few writes instead of one per record.
// A signal handler writes the held bytes [held_start, held_len) with write(2) alone, so each
// counter moves only after the bytes it covers are in place or out.
std::array<char, 8192> held;
std::atomic<std::size_t> held_start{0};
std::atomic<std::size_t> held_len{0};

void failed(int e) {
  broken = true;
  held_start = 0;
  held_len = 0;
  runerror(writefailure(e), Operation::write, console_out);
}

void put(std::string_view bytes) {
  if (broken || bytes.empty()) return;
  if (held_len.load() + bytes.size() > held.size()) flushconsole();
  if (broken) return;
  if (bytes.size() > held.size()) {
    if (int e = writeall(out_fd, bytes.data(), bytes.size()); e != 0) failed(e);
    return;
  }
  const std::size_t len = held_len.load();
  std::memcpy(held.data() + len, bytes.data(), bytes.size());
  held_len.store(len + bytes.size());
}

LineResult rawline(std::string& line) {
  flushconsole();
  return splitline(in_fd, input, line);
}

}  // namespace

bool keepstandardstreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return true;
}

bool interactive() {
  if (interactive_state < 0) interactive_state = (::isatty(in_fd) && ::isatty(out_fd)) ? 1 : 0;
  return interactive_state == 1;
}

void flushconsole() {
  std::size_t done = held_start.load();
  const std::size_t len = held_len.load();
  while (!broken && done < len) {
    const ssize_t n = ::write(out_fd, held.data() + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
    held_start.store(done);
  }
  held_len.store(0);
  held_start.store(0);
}

void consolerecord(std::string_view record) {
  std::string_view shown = record.empty() ? record : record.substr(1);
  if (interactive()) {
    if (owed) put("\r\n");
    put(shown);
    owed = 1;
  } else {
    put(shown);
    put("\r\n");
  }
}

void beforeconsoleread() {
  if (owed) {
    owed = 0;
    put("\r\n");
  }
}

void finishconsole() {
  beforeconsoleread();
  flushconsole();
}

void flushconsole_signalsafe() {
  const std::size_t start = held_start.load(), len = held_len.load();
  if (!broken && start < len) writesignalsafe(out_fd, held.data() + start, len - start);
  held_start.store(0);
  held_len.store(0);
}

void finishconsole_signalsafe() {
  flushconsole_signalsafe();
  if (owed && !broken) {
    owed = 0;
    writesignalsafe(out_fd, "\r\n", 2);
  }
}

bool lineendowed() { return owed != 0; }

void consolebytes(std::string_view bytes) { put(bytes); }

LineResult consoleline(std::string& line) {
  const LineResult raw = rawline(line);
  if (raw != LineResult::line) return raw;
  if (interactive()) {
    if (line.size() > max_typed_line) return LineResult::too_long;
    if (!line.empty() && line.back() == ctrl_z) {
      input.ended = true;
      input.pos = input.len;
      line.clear();
      return LineResult::end;
    }
  }
  return LineResult::line;
}

LineResult consolerawline(std::string& line) { return rawline(line); }

void setconsole(int in, int out) {
  flushconsole_signalsafe();  // what was held goes where it was meant to go, errors ignored
  in_fd = in;
  out_fd = out;
  interactive_state = -1;
  owed = 0;
  broken = false;
  input.drop();
}

}  // namespace textio
