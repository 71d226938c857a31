/*
 * Turns text of mixed encoding into valid UTF-8 in one pass: at each byte beyond ASCII a checker
 * tells whether a well-formed sequence starts there, which is copied whole, and otherwise that
 * single byte is recoded from Latin-1.
 */
#include "writers/series_text.h"

namespace writers {

namespace {

// The length of the well-formed UTF-8 sequence at s[i]; 0 when there is none.
std::size_t sequence(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned least = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Strips the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for n = 2, 3 or 4.
  unsigned code = c & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    code = code << 6 | (d & 0x3Fu);
  }
  // Overlong forms and surrogates are no UTF-8.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string seriesutf8(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      s += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = sequence(text, i)) {
      s.append(text.substr(i, n));
      i += n;
    } else {
      // 0xE9 gives 0xC3 here and 0xA9 next.
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return s;
}

}  // namespace writers
