// Small helpers for the textio tests: temporary folders, whole-file reads, and running a piece of
// code in a forked child, its standard streams on files or on a pseudo-terminal (the code under
// test ends the run by ending the process).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "textio/console.h"
#include "textio/termination.h"

namespace textio_test {

struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/textio-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path = made != nullptr ? made : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ChildResult {
  int status = -1;  // exit status, or 1000 + signal number
  std::string out;
  std::string err;
};

inline int decode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 1000 + WTERMSIG(wstatus);
  return -1;
}

// Runs `body` in a child with `input` on standard input and standard output and error captured,
// working in `cwd` when given. A body that returns ends the run with status 0.
inline ChildResult runchild(const std::function<void()>& body, std::string_view input = {},
                            const std::string& cwd = {}) {
  TempDir io;
  const std::string in = io.file("stdin"), out = io.file("stdout"), err = io.file("stderr");
  spit(in, input);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(120);
    int fd0 = ::open(in.c_str(), O_RDONLY);
    int fd1 = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd2 = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd0 < 0 || fd1 < 0 || fd2 < 0) ::_exit(121);
    ::dup2(fd0, 0);
    ::dup2(fd1, 1);
    ::dup2(fd2, 2);
    textio::setconsole(0, 1);
    body();
    textio::endrun(0);
  }
  ChildResult r;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = decode(wstatus);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// Runs `body` on a pseudo-terminal (standard input, output and error), types `typed` once the
// output shows `marker`, and returns everything the terminal received. The terminal neither
// echoes nor translates line ends, and Ctrl-Z is an ordinary character on it.
struct PtyResult {
  int status = -1;
  std::string out;
};

inline PtyResult runpty(const std::function<void()>& body, std::string_view marker,
                        std::string_view typed, const std::string& stdout_file = {}) {
  std::fflush(nullptr);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    termios t{};
    ::tcgetattr(0, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    ::tcsetattr(0, TCSANOW, &t);
    if (!stdout_file.empty()) {
      int fd = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
    }
    textio::setconsole(0, 1);
    body();
    textio::endrun(0);
  }
  PtyResult r;
  bool typed_done = typed.empty();
  if (!typed_done && marker.empty()) {
    typed_done = true;
    ssize_t w = ::write(master, typed.data(), typed.size());
    (void)w;
  }
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;  // a hang fails the test, not the suite
    char buf[512];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
    if (!typed_done && r.out.find(marker) != std::string::npos) {
      typed_done = true;
      ssize_t w = ::write(master, typed.data(), typed.size());
      (void)w;
    }
  }
  int wstatus = 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &wstatus, 0);
  r.status = decode(wstatus);
  ::close(master);
  return r;
}

}  // namespace textio_test
