// Free-form reads and text reads with the layout "(A)" from the console (unit 5) or a file unit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "textio/termination.h"

namespace textio {

// A variable one read fills. A text holder's length is the size of its string (keep it padded).
struct Target {
  enum class Kind { integer, real, text };
  Kind kind;
  std::int32_t* i = nullptr;
  double* r = nullptr;
  std::string* t = nullptr;

  Target(std::int32_t& v) : kind(Kind::integer), i(&v) {}
  Target(double& v) : kind(Kind::real), r(&v) {}
  Target(std::string& holder) : kind(Kind::text), t(&holder) {}
};

struct Branches {
  bool end = false;    // the caller handles the end of the input
  bool error = false;  // the caller handles a value that cannot be read
};

enum class ReadOutcome { done, end, error };

// Without the matching branch, the end of input or a bad value ends the run with the numbered report.
ReadOutcome readfree(int unit, std::initializer_list<Target> targets, Branches branches = {});
ReadOutcome readfree(int unit, std::span<const Target> targets, Branches branches = {});
ReadOutcome readtext(int unit, std::string& holder, Branches branches = {});

// One value's characters converted as a free-form read converts them: none, or the condition
// that the read would report.
Condition convint(std::string_view text, std::int32_t& value);
Condition convreal(std::string_view text, double& value);

}  // namespace textio
