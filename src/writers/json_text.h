// A JSON document built as text, value by value. Numbers are the shortest text that reads back to
// the same double; strings are escaped, bytes that are not UTF-8 read as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace writers {

// Call order is the document's: begin/end pairs nest, key() goes before each member of an object.
// Indented by two blanks per level, one member or element a line.
class JsonWriter {
 public:
  // indent: the levels the text stands inside already, as an element of a list written apart.
  explicit JsonWriter(int indent = 0) : indent_(static_cast<std::size_t>(indent)) {}

  void beginobject();
  void endobject();
  void beginarray();
  void endarray();
  void key(std::string_view name);
  void number(double value);  // a non-finite value is null: JSON has no NaN
  void single(float value);   // the shortest text of the float, not of the double it widens to
  void integer(std::int64_t value);
  void string(std::string_view text);
  void boolean(bool value);
  void null();

  // The document with a final line end.
  std::string text() const { return out_ + "\n"; }
  // The text alone.
  const std::string& body() const { return out_; }

 private:
  void element();  // separator and indent before a value that is not a member's
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  // Per open level: whether it has a value yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
  std::size_t indent_ = 0;
};

// The JSON text of a string, alone (that of a number is results::jsonnumber).
std::string jsonstring(std::string_view text);
// The same text added to the end of out.
void appendjsonstring(std::string& out, std::string_view text);

}  // namespace writers
