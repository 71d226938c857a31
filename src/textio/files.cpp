// File connections of the numbered units. The output buffer is ours, not stdio's, so that a
// signal handler can write it out with write(2) alone.
#include "textio/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "textio/console.h"
#include "textio/termination.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr std::size_t out_capacity = 1024;
constexpr int max_units = 100;

struct Connection {
  std::atomic<bool> open{false};
  int fd = -1;
  std::string name;
  bool last_write = false;  // decides the cut at the next write
  bool regular = false;
  bool keep_going = false;  // a failed write is kept in `failure`, not reported
  int failure = 0;          // errno of the first failed write, when kept

  // Output: bytes [out_start, out_len) are still to be written. A signal handler reads these
  // counters, so they are updated only after the bytes they cover are in place.
  std::atomic<std::size_t> out_start{0};
  std::atomic<std::size_t> out_len{0};

  LineBuffer in;  // its bytes are in the unit's Buffers, pointed to at the first read
};

// Constant-initialised: the table is in the program's data, not written by start-up code, so a
// run touches only the pages of the units it uses. clang 14 cannot evaluate std::string's
// constructor at compile time (with libstdc++ 12 or emscripten's libc++), and g++ initialises the
// table at start-up unless told, so constinit is asked of g++ alone.
#if defined(__clang__)
#define TORVANEW_UNITS_CONSTINIT
#else
#define TORVANEW_UNITS_CONSTINIT constinit
#endif
TORVANEW_UNITS_CONSTINIT std::array<Connection, max_units> units;
#undef TORVANEW_UNITS_CONSTINIT

// The buffers are kept apart from the connections and need no start-up code, so that the pages
// of units never used are never touched.
constexpr std::size_t in_capacity = 4096;
struct Buffers {
  char out[out_capacity];
  char in[in_capacity];
};
Buffers buffers[max_units];

char* outbuffer(const Connection& c) { return buffers[&c - units.data()].out; }
char* inbuffer(const Connection& c) { return buffers[&c - units.data()].in; }

// A unit number is one of the program's constants: one outside the table is our bug.
Connection* find(int unit) {
  assert(unit >= 0 && unit < max_units);
  return &units[static_cast<std::size_t>(unit)];
}

// Ends the run with the report, or, on a unit that keeps going, keeps the failure and takes no
// more bytes.
void writefailed(int unit, int e) {
  Connection& c = units[static_cast<std::size_t>(unit)];
  // The report's own end of the run writes every buffer again: this one must not fail twice.
  c.out_start = 0;
  c.out_len = 0;
  if (!c.keep_going) runerror(writefailure(e), Operation::write, unit);
  if (c.failure == 0) c.failure = e;
}

void flush(int unit) {
  Connection& c = units[static_cast<std::size_t>(unit)];
  if (c.failure != 0) {  // failed and kept going: nothing after the gap reaches the file
    c.out_len.store(0);
    c.out_start.store(0);
    return;
  }
  std::size_t len = c.out_len.load();
  std::size_t done = c.out_start.load();
  if (done < len) flushconsole();  // what the console was told comes out first
  while (done < len) {
    ssize_t n = ::write(c.fd, outbuffer(c) + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return writefailed(unit, n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
    c.out_start.store(done);
  }
  c.out_len.store(0);
  c.out_start.store(0);
}

void dropinput(Connection& c) { c.in.drop(); }

// First write after open, read or rewind: the file ends where we stand.
void cut(int unit) {
  Connection& c = units[static_cast<std::size_t>(unit)];
  std::size_t unread = c.in.len - c.in.pos;
  if (unread > 0) ::lseek(c.fd, -static_cast<off_t>(unread), SEEK_CUR);
  dropinput(c);
  if (c.regular) {
    off_t here = ::lseek(c.fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(c.fd, here) != 0) writefailed(unit, errno);
  }
  c.last_write = true;
}

void append(int unit, std::string_view bytes) {
  Connection& c = units[static_cast<std::size_t>(unit)];
  if (c.failure != 0) return;  // failed and kept going: nothing more reaches the file
  while (!bytes.empty()) {
    std::size_t len = c.out_len.load();
    std::size_t n = std::min(out_capacity - len, bytes.size());
    std::memcpy(outbuffer(c) + len, bytes.data(), n);
    c.out_len.store(len + n);
    bytes.remove_prefix(n);
    if (len + n == out_capacity) flush(unit);
    if (c.failure != 0) return;
  }
}

void disconnect(int unit) {
  Connection& c = units[static_cast<std::size_t>(unit)];
  flush(unit);
  c.open = false;
  ::close(c.fd);
  c.fd = -1;
  c.name.clear();
  c.last_write = false;
  dropinput(c);
}

std::string_view stripblanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A FIFO is written only when a reader is there: opened for reading and writing it would take
// the report into its buffer and lose it, or hang once the buffer is full.
int openfifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;  // ENXIO: nobody reads it
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int openfallbacks(const std::string& path, OpenStatus status, Access access) {
  if (access == Access::read) return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return openfifo(path);
  const int create = status == OpenStatus::unknown ? O_CREAT : 0;
  const int modes[] = {O_RDWR | create, O_RDONLY, O_WRONLY | create};
  for (int mode : modes) {
    int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

bool samefile(int unit, std::string_view name) {
  const Connection* c = find(unit);
  if (!c->open) return false;
  const std::string path(stripblanks(name));
  if (path.find('\0') != std::string::npos) return false;
  struct stat now {};
  struct stat named {};
  return ::fstat(c->fd, &now) == 0 && ::stat(path.c_str(), &named) == 0 &&
         now.st_dev == named.st_dev && now.st_ino == named.st_ino;
}

bool openunit(int unit, std::string_view name, OpenStatus status, Access access) {
  flushconsole();  // opening a device or a pipe may wait
  Connection* c = find(unit);
  std::string path(stripblanks(name));
  if (path.find('\0') != std::string::npos) return false;

  if (c->open) {
    // Same file on the same volume, whatever name reaches it: keep position and buffered output.
    if (samefile(unit, path)) return true;
    disconnect(unit);
  }

  int fd = openfallbacks(path, status, access);
  if (fd < 0) return false;
  struct stat st {};
  // A directory is no file; a FIFO that took the place of a file meanwhile is not opened blind.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      (S_ISFIFO(st.st_mode) && access == Access::read_write &&
       (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR)) {
    ::close(fd);
    return false;
  }
  c->fd = fd;
  c->name = path;
  c->regular = S_ISREG(st.st_mode);
  c->keep_going = false;
  c->failure = 0;
  c->last_write = false;
  c->out_start = 0;
  c->out_len = 0;
  dropinput(*c);
  c->open = true;
  return true;
}

void keepgoing(int unit) { find(unit)->keep_going = true; }

int unitfailure(int unit) { return find(unit)->failure; }

void rewindunit(int unit) {
  Connection* c = find(unit);
  if (!c->open) return;
  flush(unit);
  c->last_write = false;
  dropinput(*c);
  ::lseek(c->fd, 0, SEEK_SET);
}

bool connected(int unit) {
  Connection* c = find(unit);
  return c->open;
}

std::string_view filename(int unit) {
  Connection* c = find(unit);
  if (!c->open) return {};
  return c->name;
}

void filerecord(int unit, std::string_view record) {
  Connection* c = find(unit);
  assert(c->open);
  if (!c->last_write) cut(unit);
  append(unit, record);
  append(unit, "\r\n");
}

LineResult fileline(int unit, std::string& line) {
  line.clear();
  Connection* c = find(unit);
  if (!c->open) return LineResult::end;
  if (c->last_write) {
    flush(unit);
    c->last_write = false;
  }
  flushconsole();  // a read may wait
  c->in.data = inbuffer(*c);
  c->in.capacity = in_capacity;
  return splitline(c->fd, c->in, line);
}

void closeall() {
  flushconsole();
  for (int u = 0; u < max_units; ++u) {
    if (units[static_cast<std::size_t>(u)].open) disconnect(u);
  }
}

void flushall_signalsafe() {
  for (Connection& c : units) {
    if (!c.open) continue;
    const std::size_t len = c.out_len.load();
    const std::size_t done = c.out_start.load();
    if (done < len) writesignalsafe(c.fd, outbuffer(c) + done, len - done);
    c.out_start.store(len);
  }
}

}  // namespace textio
