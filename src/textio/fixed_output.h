// Fixed-field layouts and free-form lines: the records of every line the program writes.
// Field texts are fields.h's; the record ends (CR LF, console carriage control) and the sinks
// belong to units.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/fields.h"

namespace textio {

// One value of a write call: a 32-bit integer, a double, or a fixed-length text
// written with its full stored length (trailing blanks included).
struct Value {
  enum class Kind { integer, real, text };
  Kind kind;
  std::int32_t i = 0;
  double r = 0;
  std::string_view t;

  Value(std::int32_t v) : kind(Kind::integer), i(v) {}
  Value(double v) : kind(Kind::real), r(v) {}
  Value(std::string_view v) : kind(Kind::text), t(v) {}
  Value(const char* v) : kind(Kind::text), t(v) {}
  Value(const std::string& v) : kind(Kind::text), t(v) {}
};

// The records (lines, without their ends) that a layout or a free-form line gives.
// A free-form record keeps its leading blank; the console drops it as carriage control.
std::vector<std::string> fixedrecords(std::string_view layout, std::span<const Value> values);
std::vector<std::string> freerecords(std::span<const Value> values);

// Write through a unit (units.h): console_out or a connected file unit. Each record goes out as
// it ends; nothing is built per call but the record itself, in storage kept from call to call.
void writefixed(int unit, std::string_view layout, std::initializer_list<Value> values);
void writefree(int unit, std::initializer_list<Value> values);
void writefixed(int unit, std::string_view layout, std::span<const Value> values);
void writefree(int unit, std::span<const Value> values);

}  // namespace textio
