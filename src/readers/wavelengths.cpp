// Values in angstrom. Cu, Co, Fe and Cr: the Ka1 (and Cu Ka2) peak positions measured by
// Hoelzer, Fritsch, Deutsch, Haertwig and Foerster, Phys. Rev. A 56, 4554 (1997), as tabulated in
// International Tables for Crystallography Vol. C, Table 4.2.2.1. Mo Ka1 from the same table; Ag
// Ka1 from its energy, 22162.917 eV, of Deslattes et al., Rev. Mod. Phys. 75, 35 (2003), with
// hc = 12398.41875 eV A.
#include "readers/wavelengths.h"

#include <array>
#include <cctype>
#include <string>

namespace readers {
namespace {

constexpr double cuka2 = 1.5444274;

// Ka2 has half the intensity of Ka1: the mean weighs them 2 : 1.
constexpr double cuka = (2 * cuka1 + cuka2) / 3;  // 1.5418711

constexpr std::array<NamedWavelength, 7> table = {{
    {"CuKa1", cuka1},
    {"CuKa", cuka},
    {"MoKa1", 0.70931715},
    {"CoKa1", 1.788996},
    {"CrKa1", 2.289726},
    {"FeKa1", 1.936041},
    {"AgKa1", 0.5594218},
}};

bool sameletters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<double> namedwavelength(std::string_view name) {
  for (const NamedWavelength& w : table) {
    if (sameletters(name, w.name)) return w.angstrom;
  }
  return std::nullopt;
}

std::pair<const NamedWavelength*, int> namedwavelengths() {
  return {table.data(), static_cast<int>(table.size())};
}

}  // namespace readers
