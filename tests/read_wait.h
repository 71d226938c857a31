// Waiting until a child process is blocked in a read of its standard input (Linux /proc), so that
// a signal sent next lands in that read rather than before it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

// /proc/PID/syscall names the system call a blocked process waits in and its arguments, "running"
// while it runs. Where it cannot be read, the kernel's wait channel and the process state serve.
inline bool blockedinread(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream call(proc + "/syscall");
  std::string first, fd;
  if (call >> first) {
    if (first == "running") return false;
    call >> fd;
    return first == std::to_string(SYS_read) && fd == "0x0";
  }
  std::ifstream stat(proc + "/stat"), wchan(proc + "/wchan");
  std::string line, channel;
  if (!std::getline(stat, line) || !(wchan >> channel)) return false;
  const std::size_t close = line.rfind(')');
  const bool sleeping = close != std::string::npos && line.compare(close + 1, 3, " S ") == 0;
  return sleeping &&
         (channel.find("pipe") != std::string::npos || channel.find("read") != std::string::npos);
}

// True once the process is blocked in its read; false if it is not within the limit.
inline bool waitforread(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!blockedinread(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
