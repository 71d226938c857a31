// What Python hands the module for a data set, as plain values: the arrays widened by the
// bindings to 64-bit integers or doubles, the rest as it came. The checks of those values and
// their messages live here, apart from pybind11, so that the module and its fuzz target share
// them; module.cpp only takes the values out of the Python objects and raises what comes back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "python/bridge.h"

namespace python {

// One array (numpy's, or one numpy made of a list): its dtype's kind ('i', 'u', 'f', 'b', 'O',
// ...) and name, its shape, and its elements in row order, widened: kind 'i' in ints, 'u' in
// uints, 'f' in reals; another kind holds none. For a column of numbers the bindings hand over
// numpy's doubles (kind 'f'), or kind 'O' when numpy could make no numbers of the values.
struct ArrayIn {
  char kind = 'f';
  std::string dtype;
  std::vector<std::size_t> shape;
  std::vector<std::int64_t> ints;
  std::vector<std::uint64_t> uints;
  std::vector<double> reals;
};

// What Python is to raise: TypeError or ValueError, with its message.
struct InputError {
  bool type_error = false;
  std::string message;
};

// The crystal system as given: a str, an integer (anything Python takes as an index), or
// neither; repr is Python's repr of it, for the message.
struct SystemIn {
  std::optional<std::string> name;
  std::optional<long long> number;
  std::string repr;
};
std::variant<int, InputError> systemcode(const SystemIn& system);

// n numbers of one dimension (the cell's six, or one per line); name leads the message.
std::variant<std::vector<double>, InputError> numbers(const ArrayIn& values, const char* name,
                                                      std::size_t n);

// hkl: an array of N rows of three indices, integers of int range or floats that are whole
// numbers of int range; none: numpy made no array of it.
std::variant<std::array<std::vector<int>, 3>, InputError> indices(
    const std::optional<ArrayIn>& hkl);

// The arguments of DataSet(hkl, two_theta, wavelength, system, cell, radius, sigma, title).
struct DataSetIn {
  std::optional<ArrayIn> hkl;
  ArrayIn two_theta;
  double wavelength = 0;
  SystemIn system;
  std::optional<ArrayIn> cell;
  std::optional<double> radius;
  std::optional<ArrayIn> sigma;
  std::string title;  // UTF-8, as Python's str gives it
};

// The data set, checked in the order of the arguments' checks (system, cell, hkl, two_theta,
// sigma) and completed by build(); a line at fault counted from 0 ("line 3: ...").
struct Converted {
  std::optional<Lines> lines;
  std::optional<InputError> error;
  std::vector<std::string> warnings;
};
Converted convert(const DataSetIn& in);

// Python's repr of a float: the shortest digits that read back, "1e+16", "0.0001", "2.0", "inf".
std::string floatrepr(double x);

}  // namespace python
