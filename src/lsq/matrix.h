// The limit of a fit and the one matrix view that the decomposition, the fit, the covariance and
// the observation equations share. Matrices are column by column: element (i, j), 0-based, at
// data[i + ld * j]; rows and cols are the logical size, ld the leading dimension of the storage.
#pragma once

#include <cstddef>
#include <type_traits>

namespace lsq {

// Parameters of one fit. The observations are not limited: the storage that holds them grows
// with the fit (FitWorkspace).
inline constexpr int max_params = 10;

// A view of storage that someone else owns; copying it copies no element.
template <class T>
struct BasicMatrixView {
  T* data = nullptr;
  int rows = 0;
  int cols = 0;
  int ld = 0;

  T& operator()(int i, int j) const { return data[i + static_cast<std::ptrdiff_t>(ld) * j]; }
  T* column(int j) const { return data + static_cast<std::ptrdiff_t>(ld) * j; }

  // The leading r x c block of the same storage.
  BasicMatrixView block(int r, int c) const { return {data, r, c, ld}; }

  operator BasicMatrixView<const T>() const requires(!std::is_const_v<T>) {
    return {data, rows, cols, ld};
  }
};

using MatrixView = BasicMatrixView<double>;
using ConstMatrixView = BasicMatrixView<const double>;

}  // namespace lsq
