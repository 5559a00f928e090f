// Relational, boolean and bitwise operators: eq, ne, ge, gt, le, lt, max,
// min, and, or, xor, not, bitshift; and object_order, the ordering that six
// of them share with the interpreter's in-line le.
//
// object_order answers a question put as a mask of outcomes (1 less, 2
// equal, 4 greater) so that one comparison serves lt, le, gt, ge, max and
// min.  The deeper operand decides the kind of comparison: numbers
// (integers exactly, anything involving a real in single precision) or
// strings (unsigned bytes, a prefix before the longer string).
#include <cstdint>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "operators/op_support.h"

namespace {

constexpr int order_less = 1;
constexpr int order_equal = 2;
constexpr int order_greater = 4;

// Reals compare as less only when ordered below; unordered values (NaN)
// count as equal.
int real_outcome(float a, float b) {
  if (a > b) return order_greater;
  return a < b ? order_less : order_equal;
}

int outcome(const ref* a, const ref* b) {
  switch (r_type(a)) {
    case t_integer:
      if (r_has_type(b, t_integer)) {
        int32_t x = r_int(a), y = r_int(b);
        return x < y ? order_less : x == y ? order_equal : order_greater;
      }
      if (r_has_type(b, t_real)) return real_outcome(static_cast<float>(r_int(a)), r_real(b));
      return e_typecheck;
    case t_real:
      if (r_has_type(b, t_integer)) return real_outcome(r_real(a), static_cast<float>(r_int(b)));
      if (r_has_type(b, t_real)) return real_outcome(r_real(a), r_real(b));
      return e_typecheck;
    case t_string: {
      if (!(a->type_attrs & a_read)) return e_invalidaccess;
      if (!r_has_type(b, t_string)) return e_typecheck;
      if (!(b->type_attrs & a_read)) return e_invalidaccess;
      int c = string_compare(r_bytes(a), a->size, r_bytes(b), b->size);
      return c < 0 ? order_less : c == 0 ? order_equal : order_greater;
    }
    default:
      return e_typecheck;
  }
}

}  // namespace

int object_order(const ref* a, const ref* b, int mask) {
  int o = outcome(a, b);
  if (o < 0) return o;
  return (o & mask) != 0 ? 1 : 0;
}

namespace {

// eq and ne read their operands only where read access allows, the top
// first.  They test no types, so they test the depth themselves: below one
// operand lies a guard entry, not an object.
int check_equality_access(const ref* r) {
  if (r_is_array_like(r) || r_has_type(r, t_string)) {
    if (!(r->type_attrs & a_read)) return e_invalidaccess;
  } else if (r_has_type(r, t_dict)) {
    if (!(dict_access(r) & a_read)) return e_invalidaccess;
  }
  return 0;
}

int equality(ref* op, bool want_equal) {
  CHECK_DEPTH(op, 2);
  KR_TRY(check_equality_access(op));
  KR_TRY(check_equality_access(op - 1));
  bool equal = object_equal(op - 1, op);
  make_bool(op - 1, equal == want_equal);
  pop_to(op, 1);
  return 0;
}

int op_eq(ref* op) { return equality(op, true); }
int op_ne(ref* op) { return equality(op, false); }

int ordering(ref* op, int mask) {
  int code = object_order(op - 1, op, mask);
  if (code < 0) return code;
  make_bool(op - 1, code != 0);
  pop_to(op, 1);
  return 0;
}

int op_lt(ref* op) { return ordering(op, order_less); }
int op_le(ref* op) { return ordering(op, order_less | order_equal); }
int op_gt(ref* op) { return ordering(op, order_greater); }
int op_ge(ref* op) { return ordering(op, order_greater | order_equal); }

// max and min keep the chosen operand as it is (an integer stays an integer
// next to a real); on a tie the deeper operand stays.
int choose(ref* op, int replace_when) {
  int code = object_order(op - 1, op, replace_when);
  if (code < 0) return code;
  if (code) op[-1] = op[0];
  pop_to(op, 1);
  return 0;
}

int op_max(ref* op) { return choose(op, order_less); }
int op_min(ref* op) { return choose(op, order_greater); }

// and, or, xor: two booleans on their 16-bit values or two integers on
// their 32 bits; the result keeps operand 1's attributes.
int logical(ref* op, uint32_t (*f)(uint32_t, uint32_t)) {
  ref* a = op - 1;
  if ((a->type_attrs & type_mask) != (op->type_attrs & type_mask)) return e_typecheck;
  if (r_has_type(a, t_boolean))
    a->value = f(a->value & 0xffffu, op->value & 0xffffu) & 0xffffu;
  else if (r_has_type(a, t_integer))
    a->value = f(a->value, op->value);
  else
    return e_typecheck;
  pop_to(op, 1);
  return 0;
}

uint32_t and_bits(uint32_t x, uint32_t y) { return x & y; }
uint32_t or_bits(uint32_t x, uint32_t y) { return x | y; }
uint32_t xor_bits(uint32_t x, uint32_t y) { return x ^ y; }

int op_and(ref* op) { return logical(op, and_bits); }
int op_or(ref* op) { return logical(op, or_bits); }
int op_xor(ref* op) { return logical(op, xor_bits); }

int op_not(ref* op) {
  if (r_has_type(op, t_boolean))
    op->value = (op->value & 0xffffu) == 0 ? 1 : 0;
  else if (r_has_type(op, t_integer))
    op->value = ~op->value;
  else
    return e_typecheck;
  return 0;
}

// Shifts beyond 31 places either way give 0; a right shift brings in zeros.
int op_bitshift(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  CHECK_TYPE(op, t_integer);
  int32_t s = r_int(op);
  uint32_t v = op[-1].value;
  uint32_t r = s < -31 || s > 31 ? 0 : s >= 0 ? v << s : v >> -s;
  make_int(op - 1, static_cast<int32_t>(r));
  pop_to(op, 1);
  return 0;
}

}  // namespace

extern const op_def op_defs_relational[];
const op_def op_defs_relational[] = {
    {"2and", op_and},
    {"2bitshift", op_bitshift},
    {"2eq", op_eq},
    {"2ge", op_ge},
    {"2gt", op_gt},
    {"2le", op_le},
    {"2lt", op_lt},
    {"2max", op_max},
    {"2min", op_min},
    {"2ne", op_ne},
    {"1not", op_not},
    {"2or", op_or},
    {"2xor", op_xor},
    {nullptr, nullptr},
};
