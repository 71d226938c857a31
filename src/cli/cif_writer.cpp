// The quoting follows the CIF 1.1 syntax: a bare value may not start with _ # $ ' " [ ] ; nor be
// a reserved word, "." or "?"; a quoted one ends at its delimiter followed by white space.
#include "cli/cif_writer.h"

#include <algorithm>
#include <cctype>

namespace cli {
namespace {

bool iswhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startswithword(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// Length of the valid UTF-8 sequence at s[i] (1 for ASCII), or 0.
std::size_t utf8length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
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
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The text as UTF-8: a byte that starts no valid sequence is taken as Latin-1, as the JSON
// takes it ("caf\xe9" -> "café"), so that a reader that decodes the file gets the title back.
std::string asutf8(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    if (const std::size_t n = utf8length(t, i)) {
      out.append(t.substr(i, n));
      i += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(t[i++]);
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

bool canbebare(std::string_view t) {
  if (t.empty() || t == "." || t == "?") return false;
  if (std::string_view("_#$'\"[];").find(t.front()) != std::string_view::npos) return false;
  // Bare values are printable ASCII: gemmi stops at a control character or a byte beyond.
  if (std::any_of(t.begin(), t.end(), [](char c) { return c <= ' ' || c > '~'; })) return false;
  for (std::string_view w : {"data_", "save_", "loop_", "global_", "stop_"}) {
    if (startswithword(t, w)) return false;
  }
  return true;
}

// 'it's fine' reads back; 'it' s' would end after "it".
bool canquote(std::string_view t, char delimiter) {
  if (t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == delimiter && (i + 1 == t.size() || iswhite(t[i + 1]))) return false;
  }
  return true;
}

}  // namespace

std::string cifvalue(std::string_view raw) {
  const std::string utf8 = asutf8(raw);
  const std::string_view text = utf8;
  if (canbebare(text)) return std::string(text);
  for (char d : {'\'', '"'}) {
    if (canquote(text, d)) return d + std::string(text) + d;
  }
  // The text starts right after the opening semicolon, so it has no leading line end and its
  // first line may itself start with ';'.
  std::string field = ";";
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    std::string_view part = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (start > 0) {
      field.push_back('\n');
      if (!part.empty() && part.front() == ';') field.push_back(' ');
    }
    field += part;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  field += "\n;";
  return field;
}

std::string cifblockname(std::string_view name) {
  std::string block = "data_";
  if (name.empty()) return block + "unnamed";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    block.push_back(u > 32 && u < 127 ? c : '_');
  }
  return block;
}

void CifText::comment(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    out_ += "# ";
    out_ += text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    out_ += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void CifText::line(std::string_view raw) {
  out_ += raw;
  out_ += '\n';
}

void CifText::item(std::string_view tag, std::string_view value) {
  const std::string v = cifvalue(value);
  out_ += tag;
  // A text field must start at the beginning of a line.
  if (v.front() == ';') {
    out_ += '\n';
  } else {
    out_.append(tag.size() < 40 ? 40 - tag.size() : 1, ' ');
  }
  out_ += v;
  out_ += '\n';
}

void CifText::rawitem(std::string_view tag, std::string_view number) {
  out_ += tag;
  out_.append(tag.size() < 40 ? 40 - tag.size() : 1, ' ');
  out_ += number;
  out_ += '\n';
}

void CifText::loop(const std::vector<std::string>& tags, const std::vector<std::vector<std::string>>& rows) {
  out_ += "loop_\n";
  for (const std::string& t : tags) {
    out_ += t;
    out_ += '\n';
  }
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out_ += ' ';
      out_ += row[i];
    }
    out_ += '\n';
  }
}

}  // namespace cli
