// The whole program in process, on mutated answer scripts and data set files (the input layout
// is program_input.h's). The working folder is emptied and filled afresh for every input; the run
// must end as the program chooses, with every report line complete and no number that is none.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "harness.h"
#include "program_input.h"
#include "run/driver.h"
#include "textio/console.h"
#include "textio/files.h"

namespace {

std::string workdir;

void emptyfolder() {
  DIR* d = ::opendir(".");
  if (d == nullptr) fuzzing::finding("cannot list the working folder");
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::unlink(name.c_str()) != 0) ::rmdir(name.c_str());
  }
  ::closedir(d);
}

std::map<std::string, std::string> folder() {
  std::map<std::string, std::string> files;
  DIR* d = ::opendir(".");
  if (d == nullptr) fuzzing::finding("cannot list the working folder");
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (name == "." || name == ".." || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    files[name] = fuzzing::readall(fd);
    ::close(fd);
  }
  ::closedir(d);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Under TMPDIR when set: a long run with many jobs keeps its folders in one place.
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-program-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) fuzzing::finding("mkdtemp failed");
  workdir = templ;
  if (::chdir(templ.c_str()) != 0) fuzzing::finding("chdir failed");
  // A pause line is run by this interpreter: here it runs nothing.
  ::setenv("COMSPEC", "/bin/true", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const fuzzing::ProgramInput input =
      fuzzing::splitinput(std::string_view(reinterpret_cast<const char*>(data), size));
  emptyfolder();
  for (const auto& [name, bytes] : input.files) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) fuzzing::finding("cannot write an input file", name);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  const int in = fuzzing::memoryfile(input.answers);
  const int out = fuzzing::memoryfile("");
  textio::setconsole(in, out);
  auto state = std::make_unique<run::RunState>();
  const fuzzing::Ending e = fuzzing::guarded([&] { run::runprogram(*state); }, true);
  textio::closeall();
  textio::setconsole(0, 1);

  fuzzing::Outcome o;
  switch (e.kind) {
    case fuzzing::Ending::Kind::returned:
      o.kind = fuzzing::Outcome::Kind::returned;
      break;
    case fuzzing::Ending::Kind::exited:
      o.kind = fuzzing::Outcome::Kind::exited;
      break;
    case fuzzing::Ending::Kind::trapped:
      o.kind = fuzzing::Outcome::Kind::trapped;
      break;
  }
  o.status = e.status;
  o.err = e.stderr_text;
  o.out = fuzzing::readall(out);
  ::close(in);
  ::close(out);
  o.files = folder();
  const std::string why = fuzzing::judge(input, o);
  if (!why.empty()) fuzzing::finding(why);
  return 0;
}
