// A CIF parsed by gemmi, handed on as plain records: gemmi's headers stay in one file, compiled
// as C++17 (clang does not take gemmi's recursive records in C++20).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace readers {

struct CifPair {
  std::string tag;
  std::string value;  // raw: quotes kept, as cifstring and cifnull read it
};

struct CifLoop {
  std::vector<std::string> tags;
  std::vector<std::string> values;  // row by row, raw
  int line = 0;                     // of loop_

  std::size_t width() const { return tags.size(); }
  std::size_t length() const { return tags.empty() ? 0 : values.size() / tags.size(); }
  const std::string& val(std::size_t row, std::size_t column) const {
    return values[row * tags.size() + column];
  }
  int find(std::string_view tag) const;  // any case; -1 when absent
};

struct CifBlock {
  std::string name;
  std::vector<CifPair> pairs;
  std::vector<CifLoop> loops;

  const std::string* value(std::string_view tag) const;  // of a pair, any case
};

struct CifDocument {
  std::vector<CifBlock> blocks;
  std::string error;  // gemmi's message when the file is no CIF ("name:line:column: what")
};

CifDocument parsecif(std::string_view bytes, const std::string& name);

// A raw value without its quotes or text-field marks; whether it is '?' or '.' unquoted.
std::string cifstring(const std::string& raw);
bool cifnull(const std::string& raw);

// ASCII letters of any case compare equal.
bool sametag(std::string_view a, std::string_view b);

}  // namespace readers
