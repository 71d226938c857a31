// Running a Python check on a file the command line's writers produced: the reference readers
// (json, gemmi) live there.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace clitest {

namespace fs = std::filesystem;

struct PythonResult {
  std::string out;
  int status = -1;
};

inline fs::path scratchfile(const std::string& suffix) {
  std::random_device rd;
  return fs::temp_directory_path() / ("torvanew-cli-" + std::to_string(rd()) + suffix);
}

// Runs `script` with the file holding `input` as its one argument; stdout back.
inline PythonResult python(const std::string& script, const std::string& input) {
  const fs::path code = scratchfile(".py");
  const fs::path data = scratchfile(".in");
  std::ofstream(code, std::ios::binary) << script;
  std::ofstream(data, std::ios::binary) << input;
  const std::string command =
      std::string(TORVANEW_PYTHON) + " " + code.string() + " " + data.string() + " 2>&1";
  PythonResult r;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  fs::remove(code);
  fs::remove(data);
  return r;
}

}  // namespace clitest
