// Input lines from a descriptor, the one splitter of the console and of the file units: LF ends
// a line, and a CR drops itself and the rest of its line.
#pragma once

#include <cstddef>
#include <string>

namespace textio {

// Ends the input of an interactive console when it ends a typed line; ends the digits of an
// integer.
inline constexpr char ctrl_z = 26;

enum class LineResult { line, end, too_long };

// The read-ahead of one descriptor: bytes [pos, len) of data are read and not yet taken.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool ended = false;  // a read gave nothing more (or failed): the end of what the descriptor gives

  void drop() {
    pos = len = 0;
    ended = false;
  }
};

// Reads the next line into `line` (without its line end). A line longer than max_line_length
// (units.h) is too_long, and the rest of it is left unread. A partial last line is a line.
LineResult splitline(int fd, LineBuffer& in, std::string& line);

}  // namespace textio
