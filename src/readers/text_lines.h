// The lines of a text file as the readers of tables and the format detection see them: without
// a UTF-8 byte-order mark, split at LF, CR LF or CR.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace readers {

struct TextLines {
  std::vector<std::string_view> lines;  // views into the bytes, without their line ends
  int binary_line = 0;      // first line with a control character other than tab, 0 if none
  std::string binary_byte;  // that character as 0xNN
};

TextLines textlines(std::string_view bytes);

std::string_view trim(std::string_view s);

// A control character other than tab (below 0x20, or 0x7f): none may reach a message.
bool control(char c);
// c as 0xNN, as the messages name a byte.
std::string hexbyte(char c);

// The line up to a '#' that is not inside double quotes.
std::string_view withoutcomment(std::string_view line);

}  // namespace readers
