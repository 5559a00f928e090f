// Packed arrays: packedarray, and the packing flag that decides whether the
// scanner makes procedures as packed arrays (setpacking, currentpacking).
// The flag is a ref in VM stored by the store protocol, so restore brings
// the setting of the save back.
#include "interp/scanner.h"
#include "operators/op_support.h"

namespace {

constexpr int32_t packedarray_max = 8190;

int op_currentpacking(ref* op) {
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, r_bool(array_packing));
  os_top = op + 1;
  return 0;
}

int op_packedarray(ref* op) {
  CHECK_TYPE(op, t_integer);
  int32_t n = r_int(op);
  if (n < 0 || n > packedarray_max) return e_rangecheck;
  if (op - n < os_base) return e_stackunderflow;
  ref result;
  KR_TRY(make_packed_array(op - n, static_cast<unsigned>(n), &result, "packedarray"));
  op[-n] = result;
  os_top = op - n;
  return 0;
}

int op_setpacking(ref* op) {
  CHECK_TYPE(op, t_boolean);
  ref value;
  make_bool(&value, r_bool(op));
  KR_TRY(ref_assign(array_packing, &value, "setpacking"));
  pop_to(op, 1);
  return 0;
}

}  // namespace

extern const op_def op_defs_packed[];
const op_def op_defs_packed[] = {
    {"0currentpacking", op_currentpacking},
    {"1packedarray", op_packedarray},
    {"1setpacking", op_setpacking},
    {nullptr, nullptr},
};
