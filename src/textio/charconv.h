// Number text without the locale for every module: the standard library's to_chars and
// from_chars for floating point, or, in the page's WebAssembly build (whose libc++ has neither),
// fast_float's correctly rounded reading and dragonbox's shortest round-trip digits, which give
// the same text. Integers need no wrapper: std::to_chars and std::from_chars have them everywhere.
#pragma once

#include <charconv>
#include <system_error>

namespace textio {

#ifdef __EMSCRIPTEN__

// Shortest text that reads back to the same double, fixed or scientific, whichever is shorter.
std::to_chars_result tochars(char* first, char* last, double value);
std::to_chars_result tochars(char* first, char* last, float value);
// Shortest round-trip text in the one notation asked for.
std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt);
// printf's %.*f, %.*e or %.*g.
std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt,
                             int precision);
std::from_chars_result fromchars(const char* first, const char* last, double& value,
                                 std::chars_format fmt = std::chars_format::general);

#else

inline std::to_chars_result tochars(char* first, char* last, double value) {
  return std::to_chars(first, last, value);
}
inline std::to_chars_result tochars(char* first, char* last, float value) {
  return std::to_chars(first, last, value);
}
inline std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt) {
  return std::to_chars(first, last, value, fmt);
}
inline std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt,
                                    int precision) {
  return std::to_chars(first, last, value, fmt, precision);
}
inline std::from_chars_result fromchars(const char* first, const char* last, double& value,
                                        std::chars_format fmt = std::chars_format::general) {
  return std::from_chars(first, last, value, fmt);
}

#endif

}  // namespace textio
