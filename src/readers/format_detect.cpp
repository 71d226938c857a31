// Looks only at the first lines: a data set file's title may be any text, so its numeric lines
// are tried before a header of names.
#include "readers/format_detect.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/text_lines.h"
#include "textio/free_input.h"

namespace readers {
namespace {

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> words(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separators.find(line[i]) != std::string_view::npos) ++i;
    const std::size_t start = i;
    while (i < line.size() && separators.find(line[i]) == std::string_view::npos) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Numbers of a free-form read: separated by blanks or commas, "3*90" a repeat.
bool numeric(std::string_view line) {
  const std::vector<std::string_view> w = words(line, " \t,");
  if (w.empty()) return false;
  for (std::string_view v : w) {
    if (const std::size_t star = v.find('*'); star != std::string_view::npos)
      v = v.substr(star + 1);
    double x = 0;
    if (v.empty() || textio::convreal(v, x) != textio::Condition::none) return false;
  }
  return true;
}

// The system code's line: one integer.
bool oneinteger(std::string_view line) {
  const std::vector<std::string_view> w = words(line, " \t,");
  std::int32_t code = 0;
  return w.size() == 1 && textio::convint(w[0], code) == textio::Condition::none;
}

bool header(std::string_view line) {
  const std::vector<std::string_view> w = words(line, " \t,;\"");
  bool h = false;
  for (std::string_view v : w) {
    double x = 0;
    if (textio::convreal(v, x) == textio::Condition::none) return false;
    h = h || lowercase(v) == "h";
  }
  return h;
}

}  // namespace

std::optional<Format> detectformat(std::string_view bytes) {
  // The first four lines decide: they are split off one by one as textlines splits them (LF, CR LF
  // or CR, after a byte-order mark), not the whole file.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string_view> lines;  // not comments; the title line may be blank
  for (std::size_t start = 0; lines.size() < 4 && start < bytes.size();) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    const std::string_view line =
        bytes.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) {
      start = bytes.size();
    } else {
      start =
          end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    if (trim(line).starts_with('#')) continue;
    if (!lines.empty() && trim(line).empty()) continue;
    lines.push_back(line);
  }
  std::string_view first;
  for (std::string_view line : lines) {
    if (!trim(line).empty()) {
      first = trim(line);
      break;
    }
  }
  const std::string start = lowercase(first.substr(0, 7));
  if (start.starts_with("data_") || start.starts_with("global_")) return Format::cif;
  // A table's rows are numbers too, but of four values or more: the code stands alone.
  if (lines.size() == 4 && numeric(lines[1]) && oneinteger(lines[2]) && numeric(lines[3]))
    return Format::tva;
  if (header(first)) return Format::table;
  return std::nullopt;
}

std::optional<Format> formatnamed(std::string_view name) {
  if (name == "tva") return Format::tva;
  if (name == "table") return Format::table;
  if (name == "cif") return Format::cif;
  return std::nullopt;
}

const char* formatname(Format f) {
  switch (f) {
    case Format::tva:
      return "tva";
    case Format::table:
      return "table";
    case Format::cif:
      return "cif";
  }
  return "";
}

}  // namespace readers
