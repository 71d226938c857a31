#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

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

namespace fs = std::filesystem;

// What makes two names one file: device and inode when it exists, else where it will be.
std::string identity(const std::string& name) {
  const std::string where = destination(name);
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0)
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return "path " + where;
}

}  // namespace

std::string destination(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) p = name;
  // The folder first, so that a link's relative target is read from where the link is.
  for (int hops = 0; hops < 40; ++hops) {
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (!ec) p = folder / p.filename();
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p.lexically_normal().string();
}

std::optional<OutputClash> outputclash(const std::vector<std::string>& datasets, std::size_t count,
                                       const std::function<NamedOutput(std::size_t)>& output) {
  // The data sets, then the outputs, each as 32 bits of the hash of its identity above its place
  // in that order: a run of many data sets and plots keeps 8 bytes for each, not its name. Equal
  // hashes are told apart by their identities, made again for them alone. (Places fit 32 bits:
  // four billion names would not fit in memory.)
  // Only an output can clash (a data set named twice is none): without one, no name need be
  // resolved, which costs a run of one data set a handful of system calls.
  if (count == 0) return std::nullopt;
  const std::size_t n = datasets.size();
  auto identityof = [&](std::size_t place) {
    return identity(place < n ? datasets[place] : output(place - n).file);
  };
  std::vector<std::uint64_t> keyed;
  keyed.reserve(n + count);
  for (std::size_t place = 0; place < n + count; ++place) {
    const std::uint64_t h = std::hash<std::string>{}(identityof(place));
    keyed.push_back((h ^ (h >> 32)) << 32 | place);
  }
  std::sort(keyed.begin(), keyed.end());
  auto hashof = [&keyed](std::size_t i) { return keyed[i] >> 32; };
  auto placeof = [&keyed](std::size_t i) {
    return static_cast<std::size_t>(keyed[i] & 0xffffffffu);
  };

  // In each file's group, in order: the first is its owner (a data set when one is named); a
  // later output clashes with it, unless both are plots of one spelling (the plots' own check).
  std::optional<std::size_t> first;  // the place of the first output that clashes
  std::string first_owner;           // and the option that owns its file, or none for a data set
  for (std::size_t begin = 0; begin < keyed.size();) {
    std::size_t end = begin + 1;
    while (end < keyed.size() && hashof(end) == hashof(begin)) ++end;
    // Places ascend in a group, so its last is an output when any is; data sets alone (one file
    // named many times, or under many links) cannot clash.
    if (end - begin > 1 && placeof(end - 1) >= n) {
      std::vector<std::pair<std::string, std::size_t>> group;  // identity, place
      group.reserve(end - begin);
      for (std::size_t i = begin; i < end; ++i)
        group.emplace_back(identityof(placeof(i)), placeof(i));
      std::sort(group.begin(), group.end());
      for (std::size_t g = 0; g < group.size();) {
        std::size_t h = g + 1;
        const std::size_t owner = group[g].second;
        const NamedOutput owned = owner < n ? NamedOutput{} : output(owner - n);
        for (; h < group.size() && group[h].first == group[g].first; ++h) {
          const std::size_t place = group[h].second;
          if (place < n || (first && place >= *first))
            continue;  // a data set named twice is no clash
          const NamedOutput out = output(place - n);
          if (owner >= n && owned.option == "--plot" && out.option == "--plot" &&
              owned.file == out.file)
            continue;
          first = place;
          first_owner = owner < n ? std::string() : owned.option;
        }
        g = h;
      }
    }
    begin = end;
  }
  if (!first) return std::nullopt;
  const NamedOutput out = output(*first - n);
  if (first_owner.empty())
    return OutputClash{out.option, "'" + out.file + "' is a data set named too"};
  return OutputClash{out.option, "'" + out.file + "' is named for " + first_owner + " too"};
}

std::optional<OutputClash> outputclash(const std::vector<std::string>& datasets,
                                       const std::vector<NamedOutput>& outputs) {
  return outputclash(datasets, outputs.size(), [&outputs](std::size_t i) { return outputs[i]; });
}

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
      out.fifo_hold = fd;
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

namespace {

void release(OutputFile& out) {
  if (out.fifo_hold >= 0) ::close(out.fifo_hold);
  out.fifo_hold = -1;
}

}  // namespace

bool commitoutput(OutputFile& out) {
  release(out);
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
  release(out);
  if (!out.staged) return;
  ::unlink(out.path.c_str());
  forget(out.path);
  out.staged = false;
}

void installsignals() { textio::catchstops(onstop); }

}  // namespace cli
