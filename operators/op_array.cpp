// Array operators: array, aload, astore.
//
// New arrays come from alloc_refs with every element a null born with the
// current save level's mark, so stores into them are never recorded.
// aload spreads elements over the operand stack (packed arrays decoded one
// by one); astore gathers them back by the store protocol.
#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_support.h"

namespace {

constexpr int32_t max_array_length = 8190;  // 8190 refs fill one 65520-byte allocation

int op_aload(ref* op) {
  if (!r_is_array_like(op)) return e_typecheck;
  CHECK_READ(op);
  ref array = *op;
  unsigned n = array.size;
  if (os_limit - op < static_cast<long>(n)) return e_rangecheck;
  if (r_has_type(&array, t_array)) {
    if (n) memcpy(op, r_refs(&array), n * sizeof(ref));
  } else {
    const uint16_t* p = vm_ptr<uint16_t>(array.value);
    for (unsigned i = 0; i < n; i++) p += decode_packed(p, op + i) / 2;
  }
  op[n] = array;
  os_top = op + n;
  return 0;
}

int op_array(ref* op) {
  CHECK_TYPE(op, t_integer);
  int32_t n = r_int(op);
  if (n < 0 || n > max_array_length) return e_rangecheck;
  ref* elements = alloc_refs(static_cast<unsigned>(n), "array");
  if (!elements) return e_VMerror;
  fill_nulls(elements, static_cast<unsigned>(n));
  make_tasv(op, ta_array, static_cast<uint16_t>(n), vm_off(elements));
  return 0;
}

int op_astore(ref* op) {
  CHECK_TYPE(op, t_array);
  CHECK_WRITE(op);
  unsigned n = op->size;
  if (op - os_base < static_cast<long>(n)) return e_stackunderflow;
  ref array = *op;
  KR_TRY(store_refs(r_refs(&array), op - n, n, "astore"));
  op[-static_cast<long>(n)] = array;
  os_top = op - n;
  return 0;
}

}  // namespace

extern const op_def op_defs_array[];
const op_def op_defs_array[] = {
    {"1aload", op_aload},
    {"1array", op_array},
    {"1astore", op_astore},
    {nullptr, nullptr},
};
