// The program with arguments: refine the named data sets without a dialog, print each result,
// and write the report, the CIF and the JSON that the options ask for.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace cli {

// The exit status: 0 when every data set was refined, 1 when any could not be read, was refused
// or failed (the others are still refined and written), 2 for a usage error (nothing written).
int commandline(const std::vector<std::string>& args);
// The same from main's arguments after the program name.
int commandline(std::span<char* const> args);

}  // namespace cli
