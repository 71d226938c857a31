// The console connection: standard input and output, and the lazy CR LF of an interactive console.
#pragma once

#include <string>
#include <string_view>

#include "textio/lines.h"

namespace textio {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes one of them (a data set on descriptor 2 would receive the error reports).
// A closed stream thus discards what it is sent. False when /dev/null cannot be opened.
bool keepstandardstreams();

// Both standard input and standard output are terminals (decided once, at first use).
bool interactive();

// Writes one console record: its characters after the first (carriage control), with the line end
// rule of an interactive or a redirected console.
void consolerecord(std::string_view record);

// Before waiting for a typed line: a console record that still owes its line end receives it.
void beforeconsoleread();

// At the end of the run: the owed line end, if any, and the held output.
void finishconsole();

// Writes out the console output held so far (before a read, a file operation, a report on
// standard error). A failed write ends the run (6421/6422).
void flushconsole();

// Whether the last console record still owes its line end (interactive console only).
bool lineendowed();

// Writes raw bytes to standard output (no record logic).
void consolebytes(std::string_view bytes);

// Reads one line of standard input into `line` (without CR/LF). An interactive console ends the
// input at a line that ends in Ctrl-Z and refuses a line longer than 130 characters; any input
// refuses one longer than max_line_length (units.h).
LineResult consoleline(std::string& line);

// Reads one line of standard input without the interactive limits (the pause reads this way).
LineResult consolerawline(std::string& line);

// The held output, then the owed line end, with async-signal-safe calls only (signal handlers).
void finishconsole_signalsafe();
// The held output alone, async-signal-safe, errors ignored.
void flushconsole_signalsafe();

// Test hook: the console reads in_fd and writes out_fd from now on, and is interactive when both
// are terminals. The line-end state and any input read ahead are dropped.
void setconsole(int in_fd, int out_fd);

}  // namespace textio
