// Device-space numbers.
//
// `fixed_coord` is a 32-bit signed two's-complement number with 12 fraction
// bits: one unit is 1/4096 of a device pixel, the range is -524288 to just
// under +524288 pixels.  Everything below user space (paths, filling,
// stroking, clipping, devices) works in it, so path building adds integers.
//
// Conversions from floating point truncate toward zero to a 64-bit integer
// and keep the low 32 bits.  No range check is made: coordinates beyond the
// range wrap.  A value whose 64-bit conversion is out of range (or NaN)
// becomes 0, the low half of the "integer indefinite" an x87 store gives.
// Sums of coordinates are formed in 64 bits and wrapped the same way, so no
// input can provoke signed overflow.
#pragma once

#include <cstdint>

using fixed_coord = int32_t;

constexpr int fixed_shift = 12;
constexpr fixed_coord fixed_one = 1 << fixed_shift;  // one pixel
constexpr fixed_coord fixed_half = fixed_one / 2;
constexpr float fixed_to_float_scale = 0.000244140625f;  // 1/4096

struct fixed_point {
  fixed_coord x, y;
};

// A box: x0, y0 the lower corner, x1, y1 the upper one.
struct fixed_box {
  fixed_coord x0, y0, x1, y1;
};

// User-space results are pairs of floats.
struct float_point {
  float x, y;
};

struct float_rect {
  float x0, y0, x1, y1;
};

// The low 32 bits of a 64-bit value (modular since C++20).
constexpr fixed_coord fixed_wrap(int64_t v) { return static_cast<fixed_coord>(v); }

// Truncation of an already scaled value toward zero, low 32 bits kept.
inline fixed_coord fixed_trunc(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return 0;
  return fixed_wrap(static_cast<int64_t>(v));
}

// Float (pixels) to fixed_coord: multiply by 4096, then truncate.
inline fixed_coord float_to_fixed(double v) { return fixed_trunc(v * 4096.0); }

// fixed_coord to float (pixels).  Scaling by a power of two is exact, so the
// only rounding is the one to single precision.
inline float fixed_to_float(fixed_coord v) { return static_cast<float>(v) * fixed_to_float_scale; }

constexpr fixed_coord fixed_add(fixed_coord a, fixed_coord b) {
  return fixed_wrap(int64_t(a) + b);
}
constexpr fixed_coord fixed_sub(fixed_coord a, fixed_coord b) {
  return fixed_wrap(int64_t(a) - b);
}
