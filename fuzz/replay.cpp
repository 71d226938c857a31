// Replays whole-run inputs (program_input.h) through the real program binary, each in a fresh
// working folder with the answers on standard input and a time bound, and judges each ending as
// the in-process target does. Usage: replay BINARY SECONDS FILE_OR_FOLDER...
// Prints one FAIL line per input that ends badly, then "N passed, N failed"; status 1 on a failure.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_input.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Holds the bytes in an anonymous in-memory file, rewound so that the child reads from the start.
// An empty string gives an empty file, which runone uses to catch output.
int memfd(const std::string& bytes) {
  const int fd = ::memfd_create("replay", 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked: if 6 of 10 go in, done is 6 and the next pass
    // writes the other 4.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// The rewind matters because the child's duplicated descriptor shares its offset with this one,
// which therefore stands at the end of what the child wrote.
std::string readfd(int fd) {
  std::string all;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  return all;
}

fuzzing::Outcome runone(const std::string& binary, double seconds,
                        const fuzzing::ProgramInput& input) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char templ[] = "/tmp/fuzz-replay-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  for (const auto& [name, bytes] : input.files) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Files rather than pipes: a child that prints a lot cannot block on a full pipe while the
  // parent only polls.
  const int in = memfd(input.answers);
  const int out = memfd("");
  const int err = memfd("");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // _exit leaves the stdio buffers copied from the parent unflushed. 120 and 121 reach the
    // parent as ordinary exit statuses.
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    ::setenv("COMSPEC", "/bin/true", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:exitcode=86", 1);
    ::setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=87:print_stacktrace=1", 1);
    char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(121);
  }
  fuzzing::Outcome o;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // WNOHANG returns 0 while the child still runs, so the loop can watch the clock.
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    // After the kill, a blocking wait reaps the child, so its output and folder no longer change
    // when they are read below.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      o.kind = fuzzing::Outcome::Kind::timed_out;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A timed-out child died of our own SIGKILL, which must not be recorded as a signal of the
  // program's.
  if (o.kind != fuzzing::Outcome::Kind::timed_out) {
    if (WIFSIGNALED(status)) {
      o.kind = fuzzing::Outcome::Kind::signalled;
      o.status = WTERMSIG(status);
    } else {
      o.kind = fuzzing::Outcome::Kind::exited;
      o.status = WEXITSTATUS(status);
    }
  }
  o.out = readfd(out);
  o.err = readfd(err);
  ::close(in);
  ::close(out);
  ::close(err);
  std::error_code ec;
  // Takes what lies directly in the folder, including input files the program left there;
  // subfolders are not entered.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) o.files[e.path().filename().string()] = slurp(e.path());
  }
  fs::remove_all(dir, ec);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: replay BINARY SECONDS FILE_OR_FOLDER...\n";
    return 2;
  }
  // Made absolute because the child changes folder before execv, where a relative path would no
  // longer lead to the binary.
  const std::string binary = fs::absolute(argv[1]).string();
  const double seconds = std::atof(argv[2]);
  std::vector<fs::path> inputs;
  for (int i = 3; i < argc; ++i) {
    const fs::path p = argv[i];
    if (fs::is_directory(p)) {
      // The order of this walk is unspecified, so FAIL lines may come in another order elsewhere.
      for (const auto& e : fs::recursive_directory_iterator(p)) {
        if (e.is_regular_file()) inputs.push_back(e.path());
      }
    } else if (fs::exists(p)) {
      inputs.push_back(p);
    }
  }
  int passed = 0, failed = 0, skipped = 0;
  for (const fs::path& p : inputs) {
    const fuzzing::ProgramInput input = fuzzing::splitinput(slurp(p));
    // Tested before anything runs; a skipped input leaves the exit status alone.
    if (!fuzzing::staysinfolder(input.answers)) {
      ++skipped;
      continue;
    }
    const fuzzing::Outcome o = runone(binary, seconds, input);
    const std::string why = fuzzing::judge(input, o);
    if (why.empty()) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << p.string() << ": " << why << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
  return failed == 0 ? 0 : 1;
}
