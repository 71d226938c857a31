// Coverage builds only: the program ends by _exit, which skips the handler that writes the gcov
// counts. Every binary of such a build is linked with --wrap=_exit, so those ends (the stop, the
// numbered reports, the signal handlers) write the counts first.
#include <unistd.h>

extern "C" {
void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  __gcov_dump();
  __real__exit(status);
}
}
