// Free-form reads and text reads with the layout "(A)" from the console (unit 5) or a file unit,
// and the one scanner under them, which a reader of lines from elsewhere (the command line's data
// set reader) drives too.
#pragma once

#include <cstddef>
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

// Without the matching branch, the end of input or a bad value ends the run with the numbered
// report.
ReadOutcome readfree(int unit, std::initializer_list<Target> targets, Branches branches = {});
ReadOutcome readfree(int unit, std::span<const Target> targets, Branches branches = {});
ReadOutcome readtext(int unit, std::string& holder, Branches branches = {});

// Where a scanned read takes its lines from, and what it does at a line end inside the read.
struct FreeSource {
  // The next line into `line`: none, or the condition that ends the input (end_of_input,
  // line_too_long).
  Condition (*next)(void* context, std::string& line) = nullptr;
  // At the end of a line inside the read, with `filled` targets reached: true ends the read there,
  // complete. None: the read goes on to the next line, as every free-form read of a unit does.
  bool (*endsread)(void* context, std::size_t filled) = nullptr;
  void* context = nullptr;
};

// How a scanned read ended.
struct FreeScan {
  Condition condition = Condition::none;  // none: complete
  std::size_t filled = 0;                 // targets reached; all of them after a slash
  std::size_t target = 0;  // a value that cannot be assigned: the target it was meant for
  std::string value;       // that value's characters, quotes taken off
  std::size_t stop = 0;    // where in `line` the read stopped: the rest of the line is unread
};

// One free-form read from the start of the next line of `source`, by the grammar
//   read := { blank | "," | "/" | item }    a line end counts as a blank
//   item := [r "*"] [ quoted | plain ]       r an unsigned number; nothing after "r*" is null
// Values fill the targets in order; a null value ("," after a separator, r*) leaves its target as
// it is; one comma after a value ended by a blank still belongs to its separator; "/" ends the
// read. `line` holds the line the read ended on. readfree is this read on a unit's lines.
FreeScan scanfree(FreeSource source, std::span<const Target> targets, std::string& line);

// The characters of the value that a read would take next from `text` at `from` (past blanks,
// one comma and blanks again), as a plain value: up to a blank, a comma or a slash.
std::string_view nextvalue(std::string_view text, std::size_t from);

// One value's characters converted as a free-form read converts them: none, or the condition
// that the read would report.
Condition convint(std::string_view text, std::int32_t& value);
Condition convreal(std::string_view text, double& value);

}  // namespace textio
