// What every fuzz target shares: a run of program code whose own endings (the numbered reports,
// the stop, a trapped operation) come back to the target as a value instead of ending the process.
#pragma once

#include <string>
#include <string_view>

#include "program_input.h"

namespace fuzzing {

struct Ending {
  enum class Kind { returned, exited, trapped };
  Kind kind = Kind::returned;
  int status = 0;           // exited: the status the program gave to _exit
  int trap_code = 0;        // trapped: si_code of the SIGFPE
  std::string stderr_text;  // what the program wrote to standard error meanwhile
};

// Runs fn() with the program's exits caught. With `traps`, the floating-point traps of the
// program are enabled for the call, and a trapped operation comes back as Kind::trapped.
Ending guarded(void (*fn)(void*), void* context, bool traps);

template <class F>
Ending guarded(F&& fn, bool traps) {
  return guarded([](void* c) { (*static_cast<F*>(c))(); }, &fn, traps);
}

// While a guarded call runs, files may be opened only below the working folder: an absolute
// name or one with ".." is refused as if the file system had refused it.
bool allowedpath(const char* path);

// A memory file holding `bytes`, positioned at its start (for the console's standard input).
int memoryfile(std::string_view bytes);
std::string readall(int fd);

// Fails the fuzz target with a message on standard error.
[[noreturn]] void finding(std::string_view what, std::string_view detail = {});

}  // namespace fuzzing
