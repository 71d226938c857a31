/*
 * Cuts a text into lines in one pass, noting the first control character on the way, and offers
 * the small helpers that strip and describe pieces of a line. The lines, and what the stripping
 * helpers return, are views into the caller's bytes, which must outlive them.
 */
#include "readers/text_lines.h"

namespace readers {

TextLines textlines(std::string_view bytes) {
  TextLines out;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size()) {
      if (i > start) out.lines.push_back(bytes.substr(start, i - start));
      break;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') {
      out.lines.push_back(bytes.substr(start, i - start));
      // CR LF is one line end: taken as two, it would add an empty line and throw off the line
      // numbers.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = i + 1;
      continue;
    }
    if (control(bytes[i]) && out.binary_line == 0) {
      // The lines stored so far are those before this one, hence the 1.
      out.binary_line = static_cast<int>(out.lines.size()) + 1;
      out.binary_byte = hexbyte(bytes[i]);
    }
  }
  return out;
}

bool control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

std::string hexbyte(char c) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  return std::string("0x") + hex[u >> 4] + hex[u & 15];
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view withoutcomment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

}  // namespace readers
