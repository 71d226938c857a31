/*
 * Walks the text byte by byte, asking utf8length at each non-ASCII byte whether a whole sequence
 * starts there; a 0 sends that single byte through the Latin-1 branch.
 */
#include "writers/utf8.h"

namespace writers {

std::size_t utf8length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Read before any bounds check, so i must be below s.size().
  const unsigned char c = b(i);
  std::size_t n = 0;
  unsigned min = 0, cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below the minimum 0x800; ED A0 80 gives the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string asutf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(text[i++]);
    } else if (const std::size_t n = utf8length(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // U+0080..U+00FF in two bytes
      out.push_back(static_cast<char>(0xC0u | (c >> 6)));
      // E9 becomes C3 A9.
      out.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
      // Only one byte is consumed, so the next may still start a valid sequence.
      ++i;
    }
  }
  return out;
}

}  // namespace writers
