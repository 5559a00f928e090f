// Mathematical operators: sqrt, arccos, arcsin, atan, cos, sin, exp, ln,
// log, and the random numbers rand, srand, rrand.
//
// Operands are fetched as single-precision reals; the library functions run
// in double precision and every result is stored as a single-precision
// real.  Angles are in degrees.  Only the cases listed with each operator
// are errors: a domain or range fault inside a library function (arcsin of
// 2, 0 raised to a negative power, an overflowing power) yields whatever
// the library gives - a NaN or an infinity - and no PostScript error.
//
// Random numbers come from a 32-bit linear congruential generator stepped
// three times per rand, the three states mixed into 31 bits.
#include <cmath>
#include <cstdint>

#include "interp/errors.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "operators/op_support.h"

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;
constexpr double radians_to_degrees = 57.29577951308232;

uint32_t rand_state = 1;

inline void store_real(ref* r, double v) { make_real(r, static_cast<float>(v)); }

// The one-operand operators: fetch, compute, replace.
int unary(ref* op, double (*f)(double)) {
  float v;
  KR_TRY(fetch_numbers(op, 1, &v));
  store_real(op, f(static_cast<double>(v)));
  return 0;
}

double arccos_degrees(double x) { return std::acos(x) * radians_to_degrees; }
double arcsin_degrees(double x) { return std::asin(x) * radians_to_degrees; }
double cos_degrees(double x) { return std::cos(x * degrees_to_radians); }
double sin_degrees(double x) { return std::sin(x * degrees_to_radians); }
double square_root(double x) { return std::sqrt(x); }
double natural_log(double x) { return std::log(x); }
double decimal_log(double x) { return std::log10(x); }

int op_arccos(ref* op) { return unary(op, arccos_degrees); }
int op_arcsin(ref* op) { return unary(op, arcsin_degrees); }
int op_cos(ref* op) { return unary(op, cos_degrees); }
int op_sin(ref* op) { return unary(op, sin_degrees); }

int op_sqrt(ref* op) {
  float v;
  KR_TRY(fetch_numbers(op, 1, &v));
  if (v < 0) return e_rangecheck;
  store_real(op, square_root(v));
  return 0;
}

int logarithm(ref* op, double (*f)(double)) {
  float v;
  KR_TRY(fetch_numbers(op, 1, &v));
  if (v <= 0) return e_rangecheck;
  store_real(op, f(v));
  return 0;
}

int op_ln(ref* op) { return logarithm(op, natural_log); }
int op_log(ref* op) { return logarithm(op, decimal_log); }

// num den atan: the angle of the vector (den, num) in [0, 360).
int op_atan(ref* op) {
  float v[2];
  KR_TRY(fetch_numbers(op, 2, v));
  float num = v[0], den = v[1];
  float angle;
  if (num == 0 && den == 0) return e_undefinedresult;
  if (num == 0 && den > 0) {
    angle = 0.0f;
  } else if (num == 0 && den < 0) {
    angle = 180.0f;
  } else {
    angle = static_cast<float>(std::atan2(static_cast<double>(num), static_cast<double>(den)) *
                               radians_to_degrees);
    if (angle < 0) {
      angle += 360.0f;
      // A tiny negative angle rounds up to 360 in single precision: the
      // same direction as 0, and 360 itself is outside the range.
      if (angle >= 360.0f) angle = 0.0f;
    }
  }
  make_real(op - 1, angle);
  pop_to(op, 1);
  return 0;
}

// base exponent exp.
int op_exp(ref* op) {
  float v[2];
  KR_TRY(fetch_numbers(op, 2, v));
  double base = v[0], e = v[1];
  if (base == 0 && e == 0) return e_undefinedresult;
  if (base < 0 && e != std::trunc(e)) return e_undefinedresult;
  store_real(op - 1, std::pow(base, e));
  pop_to(op, 1);
  return 0;
}

inline uint32_t rand_step(uint32_t s) { return s * 1103515245u + 12345u; }

// The state advances before the push is tried: a rand that overflows the
// stack still consumes its three steps.
int op_rand(ref* op) {
  rand_state = rand_step(rand_state);
  uint32_t r = rand_state << 21;
  rand_state = rand_step(rand_state);
  r += rand_state << 10;
  rand_state = rand_step(rand_state);
  r += rand_state >> 3;
  CHECK_OSTACK(op, 1);
  make_int(op + 1, static_cast<int32_t>(r & 0x7fffffffu));
  os_top = op + 1;
  return 0;
}

int op_srand(ref* op) {
  CHECK_TYPE(op, t_integer);
  rand_state = op->value;
  pop_to(op, 1);
  return 0;
}

int op_rrand(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, static_cast<int32_t>(rand_state));
  os_top = op + 1;
  return 0;
}

int math_init(ref*) {
  rand_state = 1;
  return 0;
}

}  // namespace

extern const op_def op_defs_math[];
const op_def op_defs_math[] = {
    {"1arccos", op_arccos},
    {"1arcsin", op_arcsin},
    {"2atan", op_atan},
    {"1cos", op_cos},
    {"2exp", op_exp},
    {"1ln", op_ln},
    {"1log", op_log},
    {"0rand", op_rand},
    {"0rrand", op_rrand},
    {"1sin", op_sin},
    {"1sqrt", op_sqrt},
    {"1srand", op_srand},
    {nullptr, math_init},
};
