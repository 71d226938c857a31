// Strict readers of what the command line writes, for the fuzz targets: JSON (RFC 8259), CIF 1.1
// syntax and well-formed XML. Written apart from the writers, so that a document they accept is
// one a real reader accepts too; the replay checks the same files with Python's json, gemmi and
// an XML parser.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct Json {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool flag = false;
  double number = 0;
  std::string text;               // string; the number as written
  std::vector<Json> items;        // array
  std::vector<std::string> keys;  // object, in order
  std::vector<Json> members;      // object: the value of each key

  const Json* member(std::string_view key) const;
};

// The whole text must be one JSON value (blanks around it allowed). Numbers must be finite.
bool parsejson(std::string_view text, Json& value, std::string& why);

struct CifBlock {
  std::string name;                                        // after "data_"
  std::map<std::string, std::vector<std::string>> values;  // tag: its value, or a loop's column
  std::map<std::string, bool> quoted;                      // tag: its (first) value was quoted
};

bool parsecif(std::string_view text, std::vector<CifBlock>& blocks, std::string& why);

// A CIF number: 5.64122(7), 1950(170), -0.5, 90, 1.5e-3; false for anything else ("?" too).
// place: the power of ten of the last digit written (1950(170): 1, the esd's zeros counted).
bool cifnumber(std::string_view text, double& value, double& esd, bool& has_esd, int& place);

bool validutf8(std::string_view text);

// One root element, tags nested and closed, attributes quoted, entities and characters valid.
// elements: the names of the elements in document order.
bool wellformedxml(std::string_view text, std::string& why,
                   std::vector<std::string>* elements = nullptr,
                   std::vector<std::map<std::string, std::string>>* attributes = nullptr);

}  // namespace fuzzing
