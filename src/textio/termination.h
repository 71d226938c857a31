// Every way a run ends: stop, run-time error report, arithmetic failure report, signals; the
// pause; the numbered conditions of the run-time error report.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

enum class Operation { read, write };

// "Stop - Program terminated." then the end of the run with status 0.
[[noreturn]] void stoprun();

// Shows the message, reads one line and runs it as a command when it is not empty.
void pauserun(std::string_view message);

// The conditions that end a read or a write, by their number in the report.
enum class Condition {
  none = 0,  // no condition: the read goes on
  integer_overflow = 6100,
  bad_integer = 6101,
  out_of_range = 6102,
  bad_number = 6103,
  line_too_long = 6407,
  write_refused = 6421,
  disk_full = 6422,
  end_of_input = 6501,
  zero_repeat = 6502,
  second_repeat = 6503,
  quoted_number = 6504,
};

// The message line of a condition (empty for none).
std::string_view conditionmessage(Condition condition);

// A write that failed with this errno: disk_full for a full device or quota, else write_refused.
Condition writefailure(int error_number);

// The run-time error report (F and the number, READ(unit) or WRITE(unit), message), status 1.
[[noreturn]] void runerror(Condition condition, Operation op, int unit);

// Closes every file, gives the console its owed line end, and ends the process.
[[noreturn]] void endrun(int status);

// Enables the traps for invalid operation, division by zero and overflow, and installs the
// handlers for them and for the stop signals (which write out the report before ending).
void installtraps();

// Writes as much of the bytes as the descriptor takes without waiting long for it, with
// async-signal-safe calls only: a signal handler's last writes must not hang on a FIFO or a
// pipe that nobody reads. Returns false when it gave up or the write failed.
bool writesignalsafe(int fd, const char* data, std::size_t size);

// Installs handler for SIGINT, SIGTERM and every other signal that ends the run by default
// (SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF), each blocking them all while it
// runs, unless ignored from the start; ignores SIGPIPE and SIGXFSZ, so that a reader gone away or
// a file-size limit makes a failed write. A front end that must clean up before the run ends
// installs its own handler this way.
void catchstops(void (*handler)(int));

}  // namespace textio
