// The rule by which a real becomes an integer (cvi, idiv, cvrs): the value
// must lie strictly between -2147483649 and 2147483648, compared in double
// precision, and is truncated toward zero.  A NaN fails both comparisons
// and is refused like any other value out of range.
#pragma once

#include <cmath>
#include <cstdint>

#include "interp/errors.h"

inline int real_to_integer(double v, int32_t* out) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return e_rangecheck;
  *out = static_cast<int32_t>(std::trunc(v));
  return 0;
}
