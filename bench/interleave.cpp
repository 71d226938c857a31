// An interleaved timer of whole processes: each round starts every command once, in turn, so that
// the load of a shared machine falls on all of them alike. hyperfine -N cannot feed a file to
// standard input, which the dialog needs.
//
//   interleave [-n RUNS] [-w WARMUP] NAME=STDIN:PROGRAM[,ARG...] ...
//
// STDIN is a file (or /dev/null); standard output and error go to /dev/null; the working folder is
// the current one. Prints the median, the quartiles and the median's ratio to the first command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name, input;
  std::vector<std::string> argv;
  std::vector<double> times;
};

std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(c, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

double runonce(const Command& c) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, c.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1000, warmup = 20;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "-w" && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
    } else {
      const std::size_t eq = a.find('='), colon = a.find(':');
      if (eq == std::string::npos || colon == std::string::npos || colon < eq) {
        std::fprintf(stderr,
                     "usage: interleave [-n RUNS] [-w WARMUP] NAME=STDIN:PROGRAM[,ARG...] ...\n");
        return 2;
      }
      commands.push_back(
          {a.substr(0, eq), a.substr(eq + 1, colon - eq - 1), split(a.substr(colon + 1), ','), {}});
    }
  }
  if (commands.empty()) return 2;
  for (int r = 0; r < warmup; ++r)
    for (const Command& c : commands) runonce(c);
  for (int r = 0; r < runs; ++r)
    for (Command& c : commands) c.times.push_back(runonce(c));
  const double base = quantile(commands[0].times, 0.5);
  std::printf("%-24s %10s %10s %10s %8s   (%d runs each, interleaved)\n", "command", "median ms",
              "q1 ms", "q3 ms", "ratio", runs);
  for (const Command& c : commands) {
    const double m = quantile(c.times, 0.5);
    std::printf("%-24s %10.4f %10.4f %10.4f %8.3f\n", c.name.c_str(), m, quantile(c.times, 0.25),
                quantile(c.times, 0.75), m / base);
  }
  return 0;
}
