// A JSON document built as text, value by value. Numbers are the shortest text that reads back to
// the same double; strings are escaped, bytes that are not UTF-8 read as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Call order is the document's: begin/end pairs nest, key() goes before each member of an object.
// Indented by two blanks per level, one member or element a line.
class JsonWriter {
 public:
  void beginobject();
  void endobject();
  void beginarray();
  void endarray();
  void key(std::string_view name);
  void number(double value);  // a non-finite value is null: JSON has no NaN
  void integer(std::int64_t value);
  void string(std::string_view text);
  void boolean(bool value);
  void null();

  // The document with a final line end.
  std::string text() const { return out_ + "\n"; }

 private:
  void element();  // separator and indent before a value that is not a member's
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  // Per open level: whether it has a value yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

// The JSON text of a number or a string, alone.
std::string jsonnumber(double value);
std::string jsonstring(std::string_view text);

}  // namespace cli
