// File connections of units 1 and 7: open by status, same-file reconnection, the cut at the first
// write, the 1024-byte output buffer, rewind, reading lines, and closing at the end of the run.
#pragma once

#include <string>
#include <string_view>

#include "textio/lines.h"

namespace textio {

enum class OpenStatus { old_file, unknown };

// A unit that is only read (a data set) is opened read-only, so that nothing can ever be
// written into it; any other is opened for reading and writing where the file allows.
enum class Access { read, read_write };

// Connects the unit to the named file (leading and trailing blanks removed).
// Returns false for the error branch: missing OLD file, a name that cannot be created or opened.
bool openunit(int unit, std::string_view name, OpenStatus status,
              Access access = Access::read_write);

// Whether the unit is connected to the file the name denotes (device and inode, not the name).
bool samefile(int unit, std::string_view name);

// From now until the unit is opened again, a failed write to it no longer ends the run: the
// unit takes no more bytes, and unitfailure tells the errno of the failure (0: none), also after
// the unit is closed. For a front end whose other outputs and data sets go on.
void keepgoing(int unit);
int unitfailure(int unit);

void rewindunit(int unit);

bool connected(int unit);
std::string_view filename(int unit);  // as opened, blanks removed

// Appends one record and CR LF through the buffer; a failed write ends the run (6421/6422)
// unless the unit keeps going.
void filerecord(int unit, std::string_view record);

// Reads the next line of a file unit (CR and what follows it up to LF dropped). A line longer
// than max_line_length is too_long, and the rest of it is left unread.
LineResult fileline(int unit, std::string& line);

// Writes out every buffer and closes every file (end of the run).
void closeall();

// Writes out every buffer with async-signal-safe calls only (signal handlers).
void flushall_signalsafe();

}  // namespace textio
