#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/termination.h"

namespace cli {
namespace {

// The temporaries in use, for the signal handler: plain arrays, set before a slot is marked.
constexpr int max_temporaries = 4;
constexpr std::size_t max_path = 4096;
char temporaries[max_temporaries][max_path];
volatile std::sig_atomic_t in_use[max_temporaries];

void remember(const std::string& path) {
  if (path.size() >= max_path) return;
  for (int i = 0; i < max_temporaries; ++i) {
    if (in_use[i]) continue;
    std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
    in_use[i] = 1;
    return;
  }
}

void forget(const std::string& path) {
  for (int i = 0; i < max_temporaries; ++i) {
    if (in_use[i] && path == temporaries[i]) in_use[i] = 0;
  }
}

void onstop(int sig) {
  for (int i = 0; i < max_temporaries; ++i) {
    if (in_use[i]) ::unlink(temporaries[i]);
  }
  ::_exit(128 + sig);
}

}  // namespace

bool stageoutput(const std::string& name, OutputFile& out) {
  out = OutputFile{name, name, false};
  struct stat st {};
  const bool exists = ::lstat(name.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // Written in place; a FIFO only when a reader is there, or the open would wait for one.
    struct stat target {};
    if (::stat(name.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        errno = errno == ENXIO ? EPIPE : errno;  // "Broken pipe": no reader
        return false;
      }
      ::close(fd);
    }
    return true;
  }

  // "dir/out.json" -> "dir/.out.json.tmp-XXXXXX": the same folder, so the rename stays on one disk
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Cut short where the whole would pass the file system's limit on a name, so that every name
  // that can be written has a temporary.
  const std::string mark = ".tmp-XXXXXX";
  const std::size_t room = NAME_MAX - 1 - mark.size();
  std::string templ = folder + "." + base.substr(0, room) + mark;
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  // mkstemp makes it private (0600): give it the mode the file has, or a new file would get.
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  out.path = templ;
  out.staged = true;
  remember(out.path);
  return true;
}

bool commitoutput(OutputFile& out) {
  if (!out.staged) return true;
  const bool ok = std::rename(out.path.c_str(), out.name.c_str()) == 0;
  const int saved = errno;
  if (!ok) ::unlink(out.path.c_str());
  forget(out.path);
  out.staged = false;
  errno = saved;
  return ok;
}

void discardoutput(OutputFile& out) {
  if (!out.staged) return;
  ::unlink(out.path.c_str());
  forget(out.path);
  out.staged = false;
}

void installsignals() { textio::catchstops(onstop); }

}  // namespace cli
