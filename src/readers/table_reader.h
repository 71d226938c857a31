// The reader of line tables: CSV, TSV or whitespace-separated columns under a header line that
// names them; the positions as two-theta or d, any other column left unread.
#pragma once

#include <string_view>

#include "readers/line_list.h"

namespace readers {

// table  := { blank | comment } header { row | blank | comment }
// header := names of the columns, separated by a tab, a comma, a semicolon or blanks (the first
//           of these the line holds separates every line); any case: h, k, l; two_theta, 2theta,
//           tth or 2th (degrees) or d (angstrom); sigma; a unit in brackets after a name is left
//           out ("d (A)"); every other name is a column left unread
// comment := "#" to the end of the line; the first comment line before the header is the title
// A UTF-8 byte-order mark, CR LF and CR line ends are taken. Gives one data set or one error:
// a decimal comma, a missing or extra value, a word where a number belongs, an index that is no
// integer, a position out of its range or one whose order against the indices suits the other
// unit, each with its line.
ReadResult readtable(std::string_view bytes, std::string_view name);

}  // namespace readers
