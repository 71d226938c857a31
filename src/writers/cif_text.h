// CIF 1.1 text: values quoted as the syntax needs, data block names, items and loops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace writers {

// A value as it must stand in the file: bare when it can, else in apostrophes or double quotes
// (a delimiter inside is allowed unless a blank follows it), else a text field: ";" and the text,
// then a line ";". Empty text is ''. A later line of the text that would start with a semicolon
// gets a blank before it, the one change the syntax forces.
std::string cifvalue(std::string_view text);

// "data_" and the name with every character that cannot stand in a block name (blanks,
// controls, anything past ASCII) as '_'; an empty name is "data_unnamed".
std::string cifblockname(std::string_view name);

// Items and loops appended to one file's text. A text-field value starts on its own line.
class CifText {
 public:
  void comment(std::string_view text);                      // "# text", one line per line of text
  void line(std::string_view raw);                          // as given, with a line end
  void item(std::string_view tag, std::string_view value);  // quoted by cifvalue
  void rawitem(std::string_view tag, std::string_view number);  // a number in CIF form, unquoted
  void loop(const std::vector<std::string>& tags,
            const std::vector<std::vector<std::string>>& rows);

  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

}  // namespace writers
