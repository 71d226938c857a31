// Numbers as crystallographers quote them: a value with its standard uncertainty in brackets,
// 5.64122(7), and plain decimals for a value that has none.
#pragma once

#include <string>

namespace cli {

// value(esd) by the rule of 19: the esd keeps two digits when they are 10 to 19, one otherwise,
// and the value is rounded half away from zero to the esd's last place. The digits are those of
// the shortest text that reads back to each double, so 2.675 rounds as the decimal it shows.
// Needs a finite esd > 0; a value that is NaN or infinite is "undefined".
std::string valueesd(double value, double esd);

// The value rounded half away from zero to `decimals` places: "5.641200" for (5.6412, 6);
// "undefined" for NaN and infinity.
std::string fixeddecimals(double value, int decimals);

}  // namespace cli
