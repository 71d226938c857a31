// Unit numbers of the text layer and the one place where a finished record goes out.
// The console shows a record without its first character (carriage control); a file gets it whole.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

inline constexpr int console_out = 6;  // standard output: has no number of its own to the user
inline constexpr int console_in = 5;   // standard input
inline constexpr int dataset_unit = 1;
inline constexpr int report_unit = 7;

// Longest input line kept, from a file or a redirected console: far beyond any data set or
// answer, and short of what an endless stream without a line end (a device) would exhaust.
inline constexpr std::size_t max_line_length = std::size_t{1} << 20;

// Sends one complete record (its characters, no line end) to the unit.
// Writing to a file unit that is not connected is our bug: assert.
void putrecord(int unit, std::string_view record);

// The name of a unit in error reports: CON for the console, else the file name as opened.
std::string_view unitname(int unit);

}  // namespace textio
