// Arithmetic operators: add, sub, mul, div, idiv, mod, neg, ceiling, floor,
// round, truncate.
//
// Integers are signed 32-bit and reals IEEE single.  Integer add, sub and
// mul stay integers while the exact result fits in 32 bits and become reals
// otherwise; the overflow tests of add and sub look only at signs, so the
// integer path never touches floating point (the interpreter loop runs the
// same path in line and calls these procedures for everything else, so they
// must pop exactly one operand).  Real arithmetic is done in double
// precision and rounded to single when stored.  An operator changes nothing
// when it fails.
#include <cmath>
#include <cstdint>

#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "operators/op_convert.h"
#include "operators/op_support.h"

namespace {

// A number operand as a single-precision value widened to double: an
// integer is first rounded to the nearest single.
inline double real_of(const ref* r) {
  return r_has_type(r, t_integer) ? static_cast<double>(static_cast<float>(r_int(r)))
                                  : static_cast<double>(r_real(r));
}

inline void store_real(ref* r, double v) { make_real(r, static_cast<float>(v)); }

// The operand types of a two-operand numeric operator, the top one first.
int check_two_numbers(const ref* op) {
  if (!r_is_number(op)) return e_typecheck;
  if (!r_is_number(op - 1)) return e_typecheck;
  return 0;
}

bool both_integers(const ref* op) { return r_has_type(op, t_integer) && r_has_type(op - 1, t_integer); }

int op_add(ref* op) {
  KR_TRY(check_two_numbers(op));
  ref* a = op - 1;
  if (both_integers(op)) {
    int32_t x = r_int(a), y = r_int(op);
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    // Overflow: operands of one sign, a sum of the other.
    if ((x < 0) == (y < 0) && (sum < 0) != (x < 0))
      store_real(a, real_of(a) + real_of(op));
    else
      make_int(a, sum);
  } else {
    store_real(a, real_of(a) + real_of(op));
  }
  pop_to(op, 1);
  return 0;
}

int op_sub(ref* op) {
  KR_TRY(check_two_numbers(op));
  ref* a = op - 1;
  if (both_integers(op)) {
    int32_t x = r_int(a), y = r_int(op);
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    // Overflow: operands of different signs, a difference whose sign is not
    // the first operand's.
    if ((x < 0) != (y < 0) && (d < 0) != (x < 0))
      store_real(a, real_of(a) - real_of(op));
    else
      make_int(a, d);
  } else {
    store_real(a, real_of(a) - real_of(op));
  }
  pop_to(op, 1);
  return 0;
}

int op_mul(ref* op) {
  ref* a = op - 1;
  if (both_integers(op)) {
    // The product is an integer exactly when it fits in 32 bits.
    int64_t p = static_cast<int64_t>(r_int(a)) * r_int(op);
    if (p == static_cast<int32_t>(p))
      make_int(a, static_cast<int32_t>(p));
    else
      store_real(a, real_of(a) * real_of(op));
  } else {
    KR_TRY(check_two_numbers(op));
    store_real(a, real_of(a) * real_of(op));
  }
  pop_to(op, 1);
  return 0;
}

// The divisor is tested for type and zero before the dividend's type, so a
// zero divisor is reported whatever lies below it.
int op_div(ref* op) {
  if (!r_is_number(op)) return e_typecheck;
  if (r_has_type(op, t_integer) ? r_int(op) == 0 : r_real(op) == 0.0f) return e_undefinedresult;
  if (!r_is_number(op - 1)) return e_typecheck;
  store_real(op - 1, real_of(op - 1) / real_of(op));
  pop_to(op, 1);
  return 0;
}

// div, then the real quotient to an integer by cvi's rule; when that fails
// both operands are put back.  Two integers divide exactly: a single-
// precision quotient would be wrong beyond 2^24 (16777217 1 idiv) and fail
// near the ends of the range (2147483647 1 idiv); only -2147483648 -1 idiv,
// whose quotient has no integer, is a rangecheck.
int op_idiv(ref* op) {
  if (r_has_type(op, t_integer) && r_has_type(op - 1, t_integer)) {
    int32_t x = r_int(op - 1), y = r_int(op);
    if (y == 0) return e_undefinedresult;
    if (y == -1 && x == INT32_MIN) return e_rangecheck;
    make_int(op - 1, x / y);
    pop_to(op, 1);
    return 0;
  }
  ref saved[2] = {op[-1], op[0]};
  KR_TRY(op_div(op));
  int32_t q;
  int code = real_to_integer(r_real(op - 1), &q);
  if (code < 0) {
    op[-1] = saved[0];
    op[0] = saved[1];
    os_top = op;
    return code;
  }
  make_int(op - 1, q);
  return 0;
}

// The remainder of truncating division, with the dividend's sign.  The
// dividend is tested first.
int op_mod(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  int32_t x = r_int(op - 1), y = r_int(op);
  if (y == 0) return e_undefinedresult;
  // -2147483648 / -1 overflows (the processor would trap); its remainder is 0.
  make_int(op - 1, y == -1 ? 0 : x % y);
  pop_to(op, 1);
  return 0;
}

int op_neg(ref* op) {
  if (r_has_type(op, t_integer)) {
    int32_t x = r_int(op);
    if (x == INT32_MIN)
      make_real(op, 2147483648.0f);
    else
      make_int(op, -x);
    return 0;
  }
  CHECK_TYPE(op, t_real);
  make_real(op, -r_real(op));
  return 0;
}

// The rounding operators leave an integer as it is and replace a real by
// the real f(x) computed in double precision.
int round_with(ref* op, double (*f)(double)) {
  if (r_has_type(op, t_integer)) return 0;
  CHECK_TYPE(op, t_real);
  store_real(op, f(static_cast<double>(r_real(op))));
  return 0;
}

double round_half_up(double x) { return std::floor(x + 0.5); }
double truncate_value(double x) { return x < 0 ? std::ceil(x) : std::floor(x); }
double ceil_value(double x) { return std::ceil(x); }
double floor_value(double x) { return std::floor(x); }

int op_ceiling(ref* op) { return round_with(op, ceil_value); }
int op_floor(ref* op) { return round_with(op, floor_value); }
int op_round(ref* op) { return round_with(op, round_half_up); }
int op_truncate(ref* op) { return round_with(op, truncate_value); }

}  // namespace

extern const op_def op_defs_arith[];
const op_def op_defs_arith[] = {
    {"2add", op_add},
    {"1ceiling", op_ceiling},
    {"2div", op_div},
    {"2idiv", op_idiv},
    {"1floor", op_floor},
    {"2mod", op_mod},
    {"2mul", op_mul},
    {"1neg", op_neg},
    {"1round", op_round},
    {"2sub", op_sub},
    {"1truncate", op_truncate},
    {nullptr, nullptr},
};
