// Running the built program as a process in a scratch folder, and reading back what it leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string binary() {
  if (const char* bin = std::getenv("TORVANEW_BIN")) return bin;
#ifdef TORVANEW_DEFAULT_BIN
  return TORVANEW_DEFAULT_BIN;
#else
  return "torvanew";
#endif
}

// The project's tests/e2e folder (cases, reports, scripts).
inline fs::path datadir() {
#ifdef TORVANEW_E2E_DIR
  return TORVANEW_E2E_DIR;
#else
  const char* src = std::getenv("TORVANEW_SOURCE_DIR");
  return fs::path(src != nullptr ? src : ".") / "tests" / "e2e";
#endif
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder that removes itself.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::random_device rd;
    for (;;) {
      dir = fs::temp_directory_path() /
            ("torvanew-e2e-" + std::to_string(rd()) + std::to_string(::getpid()));
      std::error_code ec;
      if (fs::create_directory(dir, ec)) break;
    }
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or 128 + signal
};

// Runs the program in `dir` with `args` and `input` on standard input (a plain file, not a
// terminal).
inline Outcome runwith(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& input, int timeout_seconds = 20) {
  const fs::path in = dir.parent_path() / (dir.filename().string() + ".stdin");
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
  put(in, input);
  const std::string bin = binary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome o;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    const pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  o.out = slurp(out);
  o.err = slurp(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return o;
}

// The dialog: no arguments.
inline Outcome runin(const fs::path& dir, const std::string& input, int timeout_seconds = 20) {
  return runwith(dir, {}, input, timeout_seconds);
}

// Every file under `root` (relative path -> bytes); folders as entries with no bytes, and the
// .keep files that hold an empty folder in version control left out.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename() == ".keep") continue;
    const std::string rel = fs::relative(e.path(), root).string();
    files[rel] = e.is_directory() ? std::string("<folder>") : slurp(e.path());
  }
  return files;
}

// Copies a case's working folder, leaving everything writable by its owner.
inline void copyfolder(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& e : fs::recursive_directory_iterator(to)) {
    if (e.path().filename() == ".keep") {
      fs::remove(e.path());
      continue;
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(to)) {
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
  }
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      v.push_back(text.substr(start));
      break;
    }
    v.push_back(text.substr(start, nl + 1 - start));
    start = nl + 1;
  }
  return v;
}

// The credits block (banner lines 3 to 6 and 8 to 11) is worded freely; its line count is not.
inline std::string maskcredits(const std::string& out) {
  std::vector<std::string> v = lines(out);
  std::string masked;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::size_t n = i + 1;
    masked += ((n >= 3 && n <= 6) || (n >= 8 && n <= 11)) ? std::string("<credits>\n") : v[i];
  }
  return masked;
}

// The message line after "run-time error Fnnnn: ..." is worded freely too.
inline std::string maskmessage(const std::string& err) {
  std::vector<std::string> v = lines(err);
  std::string masked;
  for (std::size_t i = 0; i < v.size(); ++i) {
    masked += v[i];
    const std::string& l = v[i];
    const bool numbered = l.rfind("run-time error F", 0) == 0 && l.size() >= 20 &&
                          std::isdigit(static_cast<unsigned char>(l[16])) &&
                          std::isdigit(static_cast<unsigned char>(l[19]));
    if (numbered && i + 1 < v.size() && v[i + 1].rfind("- ", 0) == 0) {
      masked += "- <message>\n";
      ++i;
    }
  }
  return masked;
}

}  // namespace e2e
