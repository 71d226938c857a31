// The console connection: records on standard output with their line ends, and typed lines from
// standard input. Output goes straight to the descriptor (no stdio buffer), so a signal handler
// or a command started by the pause never sees console text out of order.
#include "textio/console.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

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

void put(std::string_view bytes) {
  if (broken || bytes.empty()) return;
  int e = writeall(out_fd, bytes.data(), bytes.size());
  if (e != 0) {
    broken = true;
    runerror(writefailure(e), Operation::write, console_out);
  }
}

LineResult rawline(std::string& line) { return splitline(in_fd, input, line); }

}  // namespace

bool interactive() {
  if (interactive_state < 0) interactive_state = (::isatty(in_fd) && ::isatty(out_fd)) ? 1 : 0;
  return interactive_state == 1;
}

void consolerecord(std::string_view record) {
  std::string_view shown = record.empty() ? record : record.substr(1);
  std::string bytes;
  if (interactive()) {
    if (owed) bytes = "\r\n";
    bytes.append(shown);
    put(bytes);
    owed = 1;
  } else {
    bytes.append(shown);
    bytes.append("\r\n");
    put(bytes);
  }
}

void beforeconsoleread() {
  if (owed) {
    owed = 0;
    put("\r\n");
  }
}

void finishconsole() { beforeconsoleread(); }

void finishconsole_signalsafe() {
  if (owed && !broken) {
    owed = 0;
    writeall(out_fd, "\r\n", 2);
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

LineResult consolerawline(std::string& line) {
  return rawline(line);
}

void setconsole(int in, int out) {
  in_fd = in;
  out_fd = out;
  interactive_state = -1;
  owed = 0;
  broken = false;
  input.drop();
}

}  // namespace textio
