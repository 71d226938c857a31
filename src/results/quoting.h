// Every quoting of a number that torvanew's outputs share: a value with its standard uncertainty
// in brackets, 5.64122(7), plain decimals for a value that has none, and the short texts of
// counts, JSON numbers and fixed-point digits. Digits come from textio::tochars (the standard
// library's to_chars where it has one), never the locale.
#pragma once

#include <array>
#include <string>

#include "results/outcome.h"

namespace results {

// value(esd) by the rule of 19: the esd keeps two digits when they are 10 to 19, one otherwise,
// and the value is rounded half away from zero to the esd's last place. The digits are those of
// the shortest text that reads back to each double, so 2.675 rounds as the decimal it shows.
// Needs a finite esd > 0; a value that is NaN or infinite is "undefined".
std::string valueesd(double value, double esd);

// The value rounded half away from zero to `decimals` places: "5.641200" for (5.6412, 6);
// "undefined" for NaN and infinity.
std::string fixeddecimals(double value, int decimals);

// "1.5e-05" style: the shortest text of the value to `digits` significant digits; "undefined"
// for NaN and infinity.
std::string shortnumber(double value, int digits);

// A count as digits: "12", "-3".
std::string integer(long long n);

// The shortest text that reads back to the same double, as JSON writes it: "null" for NaN and
// infinity, "-0.0" for negative zero.
std::string jsonnumber(double value);
// The same text added to the end of out.
void appendjsonnumber(std::string& out, double value);

// The same for a single-precision value: the shortest text that reads back to that float
// ("0.5038217", not the double's "0.5038217306137085").
std::string jsonsingle(float value);

// `decimals` places as to_chars rounds them (to nearest), with no sign on a value that shows as
// zero: fixed(-0.00004, 2) is "0.00".
std::string fixed(double value, int decimals);

// A cell value of an outcome as quoted: value(esd); the report's decimals for an exact fit; a
// parameter the system ties to another with that one's digits, a fixed angle as it stands (90),
// no esd; "undetermined" for one the lines do not fix (a tied one is marked as its master).
std::string cellquote(const DataSetOutcome& outcome, int index);

// A term's value as quoted, in its unit's report decimals when it has no esd; "undetermined"
// for one the lines do not fix.
std::string termquote(const TermValue& term, int decimals);

// The refined flat-specimen coefficient {value, esd} as quoted: value(esd), or six significant
// digits when the esd is none (0, or not finite).
std::string coefficientquote(const std::array<double, 2>& coefficient);

// value(esd), or the value in six decimals when the fit left no scatter to give it an esd.
std::string quoted(double value, double esd);

// The names of the three terms the automatic mode chooses from, for a selection: "zero shift,
// displacement", or "none".
std::string termnames(const std::array<bool, 3>& selection);
// The same with the flat specimen as a fourth term.
std::string termnames(const std::array<bool, 4>& selection);

}  // namespace results
