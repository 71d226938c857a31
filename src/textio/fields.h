// The text of one field: the correctly rounded 17-digit expansion of a double, and the integer,
// fixed-point and free-form field texts made from it. Layouts and records are fixed_output's.
#pragma once

#include <cstdint>
#include <string>

namespace textio {

// |value| = 0.D1 D2 ... D17 x 10^e, correctly rounded to 17 significant digits (ties to even),
// held as the integer n = D1...D17 (10^16 <= n < 10^17). The value 0, of either sign, is n = 0,
// e = 0. Finite values only.
struct Decimal17 {
  std::uint64_t n = 0;
  int e = 0;
};
Decimal17 decimal17(double value);

// The exact expansion in 128-bit integer arithmetic, without the fallback: false when the product
// with the power of ten lies too near a half to decide (never a true tie) and the value must be
// expanded by std::to_chars. For the tests, which hold it to std::to_chars.
bool decimal17exact(double value, Decimal17& out);

// Field texts written at `out`; each returns the position after its last character.
// Iw and Fw.d give exactly w characters: the text right-justified, or w asterisks.
char* putintfield(char* out, std::int32_t value, int w);
char* putrealfield(char* out, double value, int w, int d);
// Free-form values, not justified: freeint at most 11 characters, freereal at most 25 (a minus
// sign, 8 integer digits after a carry, the point and 15 decimals); not finite: 24 asterisks.
char* putfreeint(char* out, std::int32_t value);
char* putfreereal(char* out, double value);
inline constexpr int max_free_field = 25;

// The same texts as strings.
std::string intfield(std::int32_t value, int w);
std::string realfield(double value, int w, int d);
std::string freeint(std::int32_t value);
std::string freereal(double value);

}  // namespace textio
