// Titles come from files of any age: UTF-8 where they are, Latin-1 bytes where they are not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace writers {

// Length of the valid UTF-8 sequence of two to four bytes at s[i], or 0 (an ASCII byte, a stray
// continuation byte, an overlong form, a surrogate or a value past U+10FFFF).
std::size_t utf8length(std::string_view s, std::size_t i);

// The text in UTF-8: valid sequences kept, every other byte above 127 read as Latin-1.
std::string asutf8(std::string_view text);

}  // namespace writers
