// The quoting follows the CIF 1.1 syntax: a bare value may not start with _ # $ ' " [ ] ; nor be
// a reserved word, "." or "?"; a quoted one ends at its delimiter followed by white space.
#include "writers/cif_text.h"

#include <algorithm>
#include <cctype>

#include "writers/utf8.h"

namespace writers {
namespace {

bool iswhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startswithword(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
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
  if (t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos)
    return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == delimiter && (i + 1 == t.size() || iswhite(t[i + 1]))) return false;
  }
  return true;
}

}  // namespace

std::string cifvalue(std::string_view raw) {
  // Bytes that are no UTF-8 are read as Latin-1, as the JSON reads them.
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

void CifText::loop(const std::vector<std::string>& tags,
                   const std::vector<std::vector<std::string>>& rows) {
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

}  // namespace writers
