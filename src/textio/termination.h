// Every way a run ends: stop, run-time error report, arithmetic failure report, signals;
// the pause; and the checked elementary functions that report instead of trapping.
#pragma once

#include <string_view>

namespace textio {

enum class Operation { read, write };

// "Stop - Program terminated." then the end of the run with status 0.
[[noreturn]] void stoprun();

// Shows the message, reads one line and runs it as a command when it is not empty.
void pauserun(std::string_view message);

// The run-time error report (F and the number, READ(unit) or WRITE(unit), message), status 1.
[[noreturn]] void runerror(int number, Operation op, int unit);

// The math error report (M and the number, ": MATH", message), status 1.
[[noreturn]] void matherror(int number, std::string_view message);

// Closes every file, gives the console its owed line end, and ends the process.
[[noreturn]] void endrun(int status);

// Enables the traps for invalid operation, division by zero and overflow, and installs the
// handlers for them and for SIGINT and SIGTERM (which write out the report before ending).
void installtraps();

// Checked elementary functions: an argument outside the domain, a singularity or an overflow
// ends the run with the math error report (6201, 6202, 6203) named by the function.
namespace checked {
double sqrt(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double sin(double x);
double cos(double x);
double exp(double x);
double pow(double x, double y);
double cotan(double x);
}  // namespace checked

}  // namespace textio
