// The program ends by _exit (through textio's end of the run) and writes its reports with
// write(2) on descriptor 2. The fuzz binaries are linked with --wrap for _exit, write and open,
// so that during a guarded call an exit unwinds back to the target as an exception, the report
// text is kept for checking, and no file outside the working folder can be created.
#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

extern "C" {
// The linker binds a __real_ name to the original function, so the wrappers below reach the system
// through these without calling themselves.
[[noreturn]] void __real__exit(int status);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
}

namespace fuzzing {
namespace {

// Thrown by the _exit wrapper and caught in guarded(). It does not derive from std::exception, so
// a handler for that type in the called code lets it pass.
struct Exited {
  int status;
};

// State of one guarded call at a time: a nested call would clear the captured text and disarm the
// outer call when it returns.
bool armed = false;
pid_t armed_pid = 0;
std::string captured;
sigjmp_buf trap_jump;

// A forked child inherits armed but has another process id, so its _exit really ends it and its
// writes go through.
bool guarding() { return armed && ::getpid() == armed_pid; }

void ontrap(int, siginfo_t* info, void*) {
  // si_code is above 0 for a fault the kernel raised; a SIGFPE sent by a process has 0 or less and
  // becomes 1000. The jump value is thus nonzero, which tells a trap from the first return of
  // sigsetjmp.
  const int code = info->si_code > 0 ? info->si_code : 1000;
  siglongjmp(trap_jump, code);
}

void installtrap() {
  static bool installed = false;
  if (installed) return;
  struct sigaction fpe {};
  fpe.sa_sigaction = ontrap;
  fpe.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&fpe.sa_mask);
  ::sigaction(SIGFPE, &fpe, nullptr);
  installed = true;
}

}  // namespace

// "out/a.txt" passes; "/tmp/a", "a/../b" and also "a..b" are refused, as is a null name.
bool allowedpath(const char* path) {
  if (path == nullptr || path[0] == '/') return false;
  return std::strstr(path, "..") == nullptr;
}

Ending guarded(void (*fn)(void*), void* context, bool traps) {
  Ending ending;
  captured.clear();
  armed_pid = ::getpid();
  armed = true;
  if (traps) {
    installtrap();
    // Exception flags left by earlier arithmetic are cleared before the traps go on, so that they
    // cannot raise a signal for work done before the call.
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  const int code = traps ? sigsetjmp(trap_jump, 1) : 0;
  if (code != 0) {
    ending.kind = Ending::Kind::trapped;
    ending.trap_code = code;
  } else {
    if (traps) ::feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    try {
      fn(context);
    } catch (const Exited& e) {
      ending.kind = Ending::Kind::exited;
      ending.status = e.status;
    } catch (const std::exception& e) {
      armed = false;
      finding("an exception escaped the program", e.what());
    } catch (...) {
      armed = false;
      finding("an exception escaped the program");
    }
  }
  ::fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  armed = false;
  ending.stderr_text = captured;
  return ending;
}

// The caller owns the returned descriptor and closes it.
int memoryfile(std::string_view bytes) {
  const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) finding("memfd_create failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take less than was asked, so the loop goes on from the bytes already done.
    const ssize_t n = __real_write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) finding("memory file write failed");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string readall(int fd) {
  std::string all;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

void finding(std::string_view what, std::string_view detail) {
  // Disarmed first, so that a write that reaches the wrapper goes out instead of into the captured
  // text.
  armed = false;
  std::fprintf(stderr, "\n==== finding: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty())
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzzing

extern "C" {

[[noreturn]] void __wrap__exit(int status) {
  if (fuzzing::guarding()) throw fuzzing::Exited{status};
  __real__exit(status);
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (fd == 2 && fuzzing::guarding()) {
    fuzzing::captured.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  return __real_write(fd, data, size);
}

static int openchecked(bool large, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  // A mode argument exists just for these flags. O_TMPFILE is made of several bits, one of them
  // shared with O_DIRECTORY, so the whole mask is compared.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    mode = static_cast<mode_t>(va_arg(args, int));
  if (fuzzing::guarding() && !fuzzing::allowedpath(path)) {
    errno = EACCES;
    return -1;
  }
  return large ? __real_open64(path, flags, mode) : __real_open(path, flags, mode);
}

int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openchecked(false, path, flags, args);
  va_end(args);
  return fd;
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openchecked(true, path, flags, args);
  va_end(args);
  return fd;
}

}  // extern "C"
