// Lower tail of the F distribution by the finite series for integer degrees of freedom
// (Abramowitz & Stegun, sec. 26.6), which branch on the parity of both counts. Single
// precision throughout: every working value is a float, so each step rounds as it is stored.
#include "cellrefine/ftest.h"

#include <cmath>
#include <limits>

namespace cellrefine {

namespace {

// t^e by repeated squaring; e = 0 gives 1.
float ipow(float t, int e) {
  float z = 1;
  float base = t;
  while (e > 0) {
    if (e & 1) z = z * base;
    e >>= 1;
    if (e > 0) base = base * base;
  }
  return z;
}

}  // namespace

float fprob(std::int32_t nu1, std::int32_t nu2, float f) {
  // The series has about (nu1 + nu2)/2 single-precision terms: the caps bound its length and the
  // growth of its terms. The refinement asks with nu1 = 1 and nu2 below 300, short of either cap.
  const int m = nu1 < 300 ? nu1 : 300;
  const int n = nu2 < 5000 ? nu2 : 5000;
  if ((m < n ? m : n) < 1) return -1;

  // Branch before any arithmetic: the series divides by x and by t - 1, and a trap must not go
  // off. F <= 0 and NaN count as no evidence; from F = 1e16 on, the upper tail is below
  // 1e-8 for any counts (at most 0.8/sqrt(F), nu2 = 1) and 2x/t would soon overflow.
  if (std::isnan(f) || f <= 0) return 0;
  if (f >= 1e16f) return 1;

  const int a = m % 2 == 1 ? 1 : 2;
  const int b = n % 2 == 1 ? 1 : 2;
  const float inv_pi = 0.31830987f;

  const float x = static_cast<float>(m) * f / static_cast<float>(n);
  if (x == 0) return 0;  // F so small that m F/n underflows
  const float t = 1 / (1 + x);

  float q, s;
  if (a == 1 && b == 1) {
    const float r = std::sqrt(x);
    q = t * inv_pi / r;
    s = 2 * inv_pi * std::atan(r);
  } else if (a == 1) {
    const float r = std::sqrt(x * t);
    q = r * t / (2 * x);
    s = r;
  } else if (b == 1) {
    const float r = std::sqrt(t);
    q = r * t / 2;
    s = 1 - r;
  } else {
    q = t * t;
    s = x * t;
  }
  float p = 2 * x / t;

  if (a == 1) {
    for (int j = b + 2; j <= n; j += 2) {
      q = (1 + 1 / static_cast<float>(j - 2)) * q * t;
      s = s + q * p / static_cast<float>(j - 1);
    }
  } else {
    const int e = (n - 1) / 2;
    const float z = ipow(t, e);
    q = static_cast<float>(n) * q * z / static_cast<float>(b);
    // (z - 1)/(t - 1) = 1 + t + ... + t^(e-1); when t rounds to 1 both are 0: use its limit e.
    if (t == 1) {
      s = static_cast<float>(e) * x * t + s * z;
    } else {
      s = (z - 1) * x * t / (t - 1) + s * z;
    }
  }

  // A subnormal q has lost its scale: times a factor above 0.5 it rounds back to itself and
  // sticks. With both counts in the hundreds the sum below multiplies q by up to k/(i - 2) a
  // step and would carry such a q past the largest float, which no exact term comes near.
  if (q < std::numeric_limits<float>::min()) q = 0;

  p = x * t;
  const float u = 2 / t;
  const int c = n - 2;
  for (int i = a + 2; i <= m; i += 2) {
    const int k = i + c;
    q = static_cast<float>(k) * q * p / static_cast<float>(i - 2);
    s = s - q * u / static_cast<float>(k);
  }

  if (!(s < 1)) return 1;
  if (!(s > 0)) return 0;
  return s;
}

}  // namespace cellrefine
