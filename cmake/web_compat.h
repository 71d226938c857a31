// Included first in every file of the WebAssembly build: what the C++20 library of Debian's
// emscripten (libc++ 13) lacks and the code uses, from the compiler's own builtins.
#pragma once

#include <version>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <type_traits>
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
                is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// WebAssembly has no floating-point exception flags and no traps: musl's fenv.h there defines
// none of the exceptions. The dialog's traps and the tests' checks of the flags are empty in this
// build (a flag never rises); the native build is the one that checks them.
#include <fenv.h>
#ifndef FE_INVALID
#define FE_INVALID 0
#define FE_DIVBYZERO 0
#define FE_OVERFLOW 0
#define FE_UNDERFLOW 0
#define FE_INEXACT 0
inline int feenableexcept(int) { return 0; }
inline int fedisableexcept(int) { return 0; }
#endif
