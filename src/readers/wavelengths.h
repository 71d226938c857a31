// The X-ray wavelengths that --wavelength takes by name: the Ka1 line of the common anodes and
// the weighted Ka mean of copper.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace readers {

// Cu Ka1 in angstrom, also the nominal wavelength of a list of d.
inline constexpr double cuka1 = 1.5405929;

// The wavelength of a name (any case: CuKa1, CuKa, MoKa1, CoKa1, CrKa1, FeKa1, AgKa1), or none.
std::optional<double> namedwavelength(std::string_view name);

struct NamedWavelength {
  const char* name;
  double angstrom;
};
// Every name in the order --help lists them.
std::pair<const NamedWavelength*, int> namedwavelengths();

}  // namespace readers
